/*
 * The UNIX viewer keeps its viewer thread and its control-message semaphore in queue_. Each wait
 * of the connection loop selects on the bearer's event state and on that semaphore together, and
 * services queued messages before returning.
 */
#include "viewersdk/viewer/QovViewerImplUNIX.h"

#include <cerrno>

namespace qovviewersdk {

QovViewerImplUNIX::QovViewerImplUNIX(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                     const rfb::PixelFormat& frameBufferFormat)
    : QovViewerImplBase(callbacks, callbacksSize, frameBufferFormat), queue_(*this) {}

QovViewerImplUNIX::~QovViewerImplUNIX() {
  // Destruction first waits for the thread to stop, so the base is never torn down under a running
  // thread.
  queue_.waitStopped();
  PLAT_ASSERT(!isRunning());
}

void QovViewerImplUNIX::run() {
  viewerThreadMain();
}

int QovViewerImplUNIX::waitForEventHandle(int32_t eventState, int32_t timeoutMs, bool wantRead,
                                          bool wantWrite) {
  // Bit 1 asks for readability, bit 2 for writability: wantRead alone gives 1, both give 3.
  const int32_t wanted = (wantRead ? 1 : 0) | (wantWrite ? 2 : 0);
  int result = selector_.select(eventState, wanted, queue_.getSemaphore(), timeoutMs);
  // The queued-messages bit survives only when serviceMessages returns true, so the loop's extra
  // message processing runs only when servicing asks for it.
  if (result & NaclSelector::kMessagesQueued) {
    result &= ~NaclSelector::kMessagesQueued;
    if (queue_.serviceMessages()) result |= NaclSelector::kMessagesQueued;
  }
  return result;
}

bool QovViewerImplUNIX::startViewerThread() {
  PLAT_ASSERT(!isRunning());
  // A previous session's thread is joined before a new one is started.
  queue_.waitStopped();
  return queue_.startThread() == 0;
}

bool QovViewerImplUNIX::handleSystemException(const plat::SystemException& e) {
  // Only EPERM and EACCES are mapped here; any other error returns false, and the caller records
  // QovViewerErrorFailed.
  if (e.err() != EPERM && e.err() != EACCES) return false;
  setError(QovViewerErrorPermissionDenied);
  return true;
}

}  // namespace qovviewersdk

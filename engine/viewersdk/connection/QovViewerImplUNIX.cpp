/*
 * Runs the viewer on POSIX threads. The control-message queue owns the viewer thread and calls
 * run, which enters viewerThreadMain. Each session's connection is built through
 * createSessionConnection as an SDKConnection wrapped to fit the SessionConnection interface.
 * Waits for socket readiness go through NaclSelector and also watch the queue's semaphore, so
 * control messages are serviced while the thread would otherwise block.
 */
#include "viewersdk/connection/QovViewerImplUNIX.h"

#include <cerrno>

#include "viewersdk/connection/SDKConnection.h"
#include "viewersdk/viewer/SessionConnection.h"

namespace qovviewersdk {

namespace {

// The engine's connection as the connection loop sees it.
class RunningConnection : public SessionConnection {
 public:
  // Each method forwards to the SDKConnection this object owns, which gets the same viewer, logger
  // and clock.
  RunningConnection(QovViewerImplBase* viewer, plat::Logger* logger,
                    plat::TimerManager::Clock* clock)
      : connection_(viewer, logger, clock) {}

  BearerSocket& bearerSocket() override { return connection_.bearerSocket(); }
  void startConnecting() override { connection_.startConnecting(); }
  rfb::CConnection::State state() const override { return connection_.getState(); }
  bool awaitingApplication() const override { return connection_.awaitingApplication(); }
  void processMessages() override { connection_.processMessages(); }
  void pollExtensions() override { connection_.getExtensionMgr().pollExtensions(); }

 private:
  SDKConnection connection_;
};

}  // namespace

QovViewerImplUNIX::QovViewerImplUNIX(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                     const rfb::PixelFormat& frameBufferFormat)
    : QovViewerImplBase(callbacks, callbacksSize, frameBufferFormat), queue_(*this) {}

QovViewerImplUNIX::~QovViewerImplUNIX() {
  // The destructor joins the thread before asserting, so a thread that ended on its own still
  // passes. A thread that is still running fails the assertion.
  queue_.waitStopped();
  PLAT_ASSERT(!isRunning());
}

void QovViewerImplUNIX::run() {
  viewerThreadMain();
}

int QovViewerImplUNIX::waitForEventHandle(int32_t eventState, int32_t timeoutMs, bool wantRead,
                                          bool wantWrite) {
  // The bits are 1 for read and 2 for write. Both together give 3, and neither gives 0.
  const int32_t wanted = (wantRead ? 1 : 0) | (wantWrite ? 2 : 0);
  int result = selector_.select(eventState, wanted, queue_.getSemaphore(), timeoutMs);
  // The queued-messages bit is cleared and only put back when serviceMessages returns true, so
  // callers see it only according to what servicing reported.
  if (result & NaclSelector::kMessagesQueued) {
    result &= ~NaclSelector::kMessagesQueued;
    if (queue_.serviceMessages()) result |= NaclSelector::kMessagesQueued;
  }
  return result;
}

bool QovViewerImplUNIX::startViewerThread() {
  PLAT_ASSERT(!isRunning());
  // A finished earlier thread is joined before a new one is started.
  queue_.waitStopped();
  // startThread reports success as 0.
  return queue_.startThread() == 0;
}

std::unique_ptr<SessionConnection> QovViewerImplUNIX::createSessionConnection(
    plat::Logger* logger, plat::TimerManager::Clock* clock) {
  return std::unique_ptr<SessionConnection>(new RunningConnection(this, logger, clock));
}

bool QovViewerImplUNIX::handleSystemException(const plat::SystemException& e) {
  // Only EPERM and EACCES are taken over here. Any other errno returns false and is left to the
  // caller.
  if (e.err() != EPERM && e.err() != EACCES) return false;
  setError(QovViewerErrorPermissionDenied);
  return true;
}

}  // namespace qovviewersdk

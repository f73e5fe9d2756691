// qovviewersdk::QovViewerImplUNIX: the viewer over POSIX threads. It adds
// the control-message queue, which owns the viewer thread, and the
// selector the thread waits with. Its Servicer::run is the viewer thread's
// body (one session, viewerThreadMain); tests may supply their own. It
// lives with the engine's connection, which it makes for each session.
//
// Destruction waits for the viewer thread to end; destroying a viewer
// whose thread still runs stops the module. Use QovViewerImplBase::destroy,
// which resets the session first and refuses to run on the viewer thread.
// Thread rule as QovViewerImplBase.
#ifndef QOVVIEWERSDK_QOVVIEWERIMPLUNIX_H
#define QOVVIEWERSDK_QOVVIEWERIMPLUNIX_H

#include <memory>

#include "viewersdk/viewer/ControlMessageQueue.h"
#include "viewersdk/viewer/NaclSelector.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace qovviewersdk {

class QovViewerImplUNIX : public QovViewerImplBase, public ControlMessageQueue::Servicer {
 public:
  QovViewerImplUNIX(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                    const rfb::PixelFormat& frameBufferFormat);
  ~QovViewerImplUNIX() override;

  // The viewer thread's body.
  void run() override;

  bool isRunning() override { return queue_.isRunning(); }
  bool isViewerThread() override { return queue_.isViewerThread(); }
  // Waits through the selector on the queue's semaphore; when messages are
  // queued, services them before answering.
  int waitForEventHandle(int32_t eventState, int32_t timeoutMs, bool wantRead,
                         bool wantWrite) override;
  void postSynchronous(ControlMessages::Message& message) override {
    queue_.postSynchronous(message);
  }
  void postAsynchronous(ControlMessages::Message* copy) override { queue_.postAsynchronous(copy); }
  void beginStart() override { queue_.beginStart(); }
  void endStart() override { queue_.endStart(); }
  void startCallReturned() override { queue_.startCallReturned(); }
  void waitForPendingStart() override { queue_.waitForPendingStart(); }
  bool waitStopped() override { return queue_.waitStopped(); }
  // Joins an earlier thread, then starts a new one. Starting while the
  // thread runs stops the module.
  bool startViewerThread() override;
  // Permission errors (1, 13) record 28 (PermissionDenied) unless an error
  // is recorded, and count as handled.
  bool handleSystemException(const plat::SystemException& e) override;
  // The engine's RFB connection (SDKConnection) for this viewer.
  std::unique_ptr<SessionConnection> createSessionConnection(
      plat::Logger* logger, plat::TimerManager::Clock* clock) override;

  ControlMessageQueue& queue() { return queue_; }

 private:
  ControlMessageQueue queue_;
  NaclSelector selector_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERIMPLUNIX_H

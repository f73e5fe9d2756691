#include "viewersdk/sdk/ViewerFactory.h"

#include <atomic>

#include "viewersdk/viewer/QovViewerImplUNIX.h"

namespace qovviewersdk {

namespace {

// The platform viewer while this build has no connection loop: a session
// starts, says so in the log and ends with 27 (Failed) through the error
// callback, as every session ends.
class PlatformViewer : public QovViewerImplUNIX {
 public:
  using QovViewerImplUNIX::QovViewerImplUNIX;
  ~PlatformViewer() override { waitStopped(); }

  void run() override {
    installLoggerOnThisThread();
    try {
      invokeThreadStartedCallback();
      logSource().error("this engine has no connection loop");
    } catch (...) {
    }
    setError(QovViewerErrorFailed);
    logError();
    invokeErrorCallback();
  }
};

QovViewerImplBase* createPlatformViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                        const rfb::PixelFormat& frameBufferFormat) {
  return new PlatformViewer(callbacks, callbacksSize, frameBufferFormat);
}

std::atomic<ViewerFactory> factory_{createPlatformViewer};

}  // namespace

ViewerFactory setViewerFactory(ViewerFactory factory) {
  return factory_.exchange(factory ? factory : createPlatformViewer);
}

QovViewerImplBase* createViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                const rfb::PixelFormat& frameBufferFormat) {
  return factory_.load()(callbacks, callbacksSize, frameBufferFormat);
}

}  // namespace qovviewersdk

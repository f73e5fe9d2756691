/*
 * Holds the factory that createViewer calls for each new viewer; it starts as, and resets to, one
 * that builds the UNIX platform viewer.
 */
#include "viewersdk/sdk/ViewerFactory.h"

#include <atomic>

#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace qovviewersdk {

namespace {

QovViewerImplBase* createPlatformViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                        const rfb::PixelFormat& frameBufferFormat) {
  return new QovViewerImplUNIX(callbacks, callbacksSize, frameBufferFormat);
}

std::atomic<ViewerFactory> factory_{createPlatformViewer};

}  // namespace

ViewerFactory setViewerFactory(ViewerFactory factory) {
  // A null factory installs the platform one, so the stored pointer is never null when
  // createViewer calls it.
  return factory_.exchange(factory ? factory : createPlatformViewer);
}

QovViewerImplBase* createViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                const rfb::PixelFormat& frameBufferFormat) {
  return factory_.load()(callbacks, callbacksSize, frameBufferFormat);
}

}  // namespace qovviewersdk

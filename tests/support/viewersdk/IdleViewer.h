// support::IdleViewer: a viewer whose thread is never started, for tests,
// benches and fuzz targets that run the engine's connection themselves:
// the calling thread plays the viewer thread, so parameter changes reach
// the connection and control messages run at once. Header only; whoever
// uses it links the engine's connection (engine_viewersdk_connection).
// One thread.
#ifndef SUPPORT_VIEWERSDK_IDLEVIEWER_H
#define SUPPORT_VIEWERSDK_IDLEVIEWER_H

#include <cstddef>

#include "QovViewerSDK.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace support {

class IdleViewer : public qovviewersdk::QovViewerImplUNIX {
 public:
  IdleViewer(const QovViewerCallbacks* callbacks, size_t size, const rfb::PixelFormat& format)
      : QovViewerImplUNIX(callbacks, size, format) {}
  void run() override {}
  bool isViewerThread() override { return true; }
};

}  // namespace support

#endif  // SUPPORT_VIEWERSDK_IDLEVIEWER_H

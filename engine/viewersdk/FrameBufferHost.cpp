/*
 * Turns the byte stride answered by the application's lock callback into the pixel stride the
 * pixel-buffer classes use.
 */
#include "viewersdk/FrameBufferHost.h"

namespace qovviewersdk {

uint8_t* FrameBufferHost::lockPixels(const plat::Rect& r, int* stride,
                                     QovViewerLockRectangleReason reason) {
  *stride = 0;
  const int bytesPerPixel = frameBufferFormat().bpp / 8;
  int32_t strideBytes = 0;
  uint8_t* pixels = lockRectangle(r, &strideBytes, reason);
  // With 32 bpp and 4096 stride bytes this gives 1024; a format under 8 bpp makes the divisor 0,
  // so the stride stays 0.
  if (pixels) *stride = bytesPerPixel ? strideBytes / bytesPerPixel : 0;
  return pixels;
}

}  // namespace qovviewersdk

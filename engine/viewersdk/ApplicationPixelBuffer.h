// qovviewersdk::ApplicationPixelBuffer: one locked rectangle of the
// application's frame buffer seen as a writable pixel buffer, so that the
// drawing operations can write into it.
//
// Built on the stack between a lock and its unlock and destroyed before the
// unlock; owns nothing. Its rectangle is (0,0)-(w,h): point (0,0) is the
// locked rectangle's top-left pixel. Viewer thread only.
#ifndef QOVVIEWERSDK_APPLICATIONPIXELBUFFER_H
#define QOVVIEWERSDK_APPLICATIONPIXELBUFFER_H

#include <cstdint>

#include "rfb/pixels/FullFramePixelBuffer.h"

namespace qovviewersdk {

class ApplicationPixelBuffer : public rfb::FullFramePixelBuffer {
 public:
  // w x h pixels of the frame-buffer format pf at `pixels`, rows `stride`
  // pixels apart (0: w); no colour map.
  ApplicationPixelBuffer(const rfb::PixelFormat& pf, int w, int h, uint8_t* pixels, int stride);
  ~ApplicationPixelBuffer() override;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_APPLICATIONPIXELBUFFER_H

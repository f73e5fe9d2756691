/*
 * Wraps the application's memory for a locked rectangle as a full-frame pixel buffer with no
 * colour map; the memory is borrowed, so destruction frees nothing.
 */
#include "viewersdk/ApplicationPixelBuffer.h"

namespace qovviewersdk {

ApplicationPixelBuffer::ApplicationPixelBuffer(const rfb::PixelFormat& pf_, int w, int h,
                                               uint8_t* pixels, int stride_)
    : rfb::FullFramePixelBuffer(pf_, w, h, pixels, stride_, nullptr) {}

ApplicationPixelBuffer::~ApplicationPixelBuffer() {}

}  // namespace qovviewersdk

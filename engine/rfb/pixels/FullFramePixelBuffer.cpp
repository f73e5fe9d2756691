/*
 * Implements the full-frame buffer's constructors, its out-of-line bounds failure and single-pixel
 * reads and writes. A constructor either leaves memory unattached for a subclass, wraps caller
 * memory, or makes a view by asking another buffer for the address of the part it shares. getPixel
 * and setPixel find the address with pixelAddress and pick a 1-, 2-, 3- or 4-byte load or store by
 * bits per pixel.
 */
#include "rfb/pixels/FullFramePixelBuffer.h"

#include "plat/Exception.h"
#include "rfb/pixels/PixelAccess.h"

namespace rfb {

FullFramePixelBuffer::FullFramePixelBuffer() : data(nullptr), stride(0) {}

FullFramePixelBuffer::FullFramePixelBuffer(const PixelFormat& pf_, const plat::Rect& r,
                                           ColourMap* colourMap_)
    : WritablePixelBuffer(pf_, r, colourMap_), data(nullptr), stride(0) {}

FullFramePixelBuffer::FullFramePixelBuffer(const PixelFormat& pf_, int width, int height,
                                           uint8_t* data_, int stride_, ColourMap* colourMap_)
    : WritablePixelBuffer(pf_, width, height, colourMap_),
      data(data_),
      stride(stride_ ? stride_ : width) {}

FullFramePixelBuffer::FullFramePixelBuffer(WritablePixelBuffer& source, const plat::Rect& r)
    : WritablePixelBuffer(source.getPF(), 0, 0, source.getColourMap()), data(nullptr), stride(0) {
  // Clipping to the source first keeps the getPixelsRW request inside the source's bounds.
  const plat::Rect visible = r.intersect(source.getRect());
  width_ = visible.width();
  height_ = visible.height();
  // Example: r from (-5, -5) over a source starting at (0, 0) leaves visible.tl at (0, 0), so the
  // origin is (5, 5) and the view's point (5, 5) is the source's (0, 0).
  origin = visible.tl - r.tl;
  // The view steps rows by the source's stride, since the two share memory.
  data = source.getPixelsRW(visible, &stride);
}

void FullFramePixelBuffer::outOfBounds(const plat::Rect& r) const {
  PLAT_ASSERT_MSG(getRect().encloses(r), "getPixelsRW out of bounds: %s outside %s",
                  plat::RectText(r).text, plat::RectText(getRect()).text);
}

uint32_t FullFramePixelBuffer::getPixel(const plat::Point& p) const {
  const uint8_t* at = pixelAddress(p);
  switch (pf.bpp) {
    case 8:
      return pixel::load<1>(at);
    case 16:
      return pixel::load<2>(at);
    case 24:
      return pixel::load<3>(at);
    case 32:
      return pixel::load<4>(at);
    // Sizes other than 8, 16, 24 and 32 bits read as 0.
    default:
      return 0;
  }
}

void FullFramePixelBuffer::setPixel(const plat::Point& p, uint32_t value) {
  uint8_t* at = pixelAddress(p);
  switch (pf.bpp) {
    case 8:
      pixel::store<1>(at, value);
      break;
    case 16:
      pixel::store<2>(at, value);
      break;
    case 24:
      pixel::store<3>(at, value);
      break;
    case 32:
      pixel::store<4>(at, value);
      break;
    default:
      break;
  }
}

}  // namespace rfb

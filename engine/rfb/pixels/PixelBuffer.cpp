/*
 * Base behaviour of pixel buffers: a buffer records its format, size, origin and an unowned colour
 * map, and getImage copies a rectangle out row by row through whatever pointer and stride the
 * subclass's getPixelsR returns. A writable buffer serves reads through its own getPixelsRW, so a
 * subclass supplies one accessor.
 */
#include "rfb/pixels/PixelBuffer.h"

#include <cstring>

namespace rfb {

PixelBuffer::PixelBuffer() : width_(0), height_(0), colourMap(nullptr) {}

PixelBuffer::PixelBuffer(const PixelFormat& pf_, const plat::Rect& r, ColourMap* colourMap_)
    : pf(pf_), width_(r.width()), height_(r.height()), origin(r.tl), colourMap(colourMap_) {}

PixelBuffer::PixelBuffer(const PixelFormat& pf_, int width, int height, ColourMap* colourMap_)
    : pf(pf_), width_(width), height_(height), colourMap(colourMap_) {}

PixelBuffer::~PixelBuffer() {}

void PixelBuffer::getImage(void* buf, const plat::Rect& r, int stride) const {
  if (r.isEmpty()) return;
  int srcStride = 0;
  const uint8_t* src = getPixelsR(r, &srcStride);
  // A null source copies nothing and leaves buf as it was.
  if (!src) return;
  const size_t bytes = static_cast<size_t>(bytesPerPixel());
  const size_t rowBytes = static_cast<size_t>(r.width()) * bytes;
  // A zero stride packs the rows tightly: for a rectangle 10 pixels wide at 4 bytes a pixel,
  // rowBytes and dstStep are both 40.
  const size_t dstStep = static_cast<size_t>(stride ? stride : r.width()) * bytes;
  const size_t srcStep = static_cast<size_t>(srcStride) * bytes;
  uint8_t* dst = static_cast<uint8_t*>(buf);
  for (int y = 0; y < r.height(); y++) {
    memcpy(dst, src, rowBytes);
    dst += dstStep;
    src += srcStep;
  }
}

void PixelBuffer::grabRegion(const Region&) {}

const uint8_t* WritablePixelBuffer::getPixelsR(const plat::Rect& r, int* stride) const {
  // Writable access changes nothing by itself; the pixels are only read.
  return const_cast<WritablePixelBuffer*>(this)->getPixelsRW(r, stride);
}

}  // namespace rfb

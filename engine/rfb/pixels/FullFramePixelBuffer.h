// rfb::FullFramePixelBuffer: a writable pixel buffer over memory it does not
// own -- the application's frame buffer, a view into another buffer, or a
// block a subclass manages (ManagedPixelBuffer).
//
// `data` is the address of the pixel at the origin and `stride` the row
// length in pixels; both are protected so that subclasses attach memory
// after construction. Whoever provides the memory keeps it alive, at least
// stride x height pixels, for as long as the buffer may touch it. See
// PixelBuffer.h for the byte layout and the thread rule.
#ifndef RFB_FULLFRAMEPIXELBUFFER_H
#define RFB_FULLFRAMEPIXELBUFFER_H

#include <cstddef>
#include <cstdint>

#include "rfb/pixels/PixelBuffer.h"

namespace rfb {

class FullFramePixelBuffer : public WritablePixelBuffer {
 public:
  // An empty buffer: default format, no memory.
  FullFramePixelBuffer();
  // For subclasses that attach memory themselves: data null, stride 0.
  FullFramePixelBuffer(const PixelFormat& pf, const plat::Rect& r, ColourMap* colourMap);
  // Over caller memory of `height` rows `stride` pixels apart (0: width),
  // origin (0, 0).
  FullFramePixelBuffer(const PixelFormat& pf, int width, int height, uint8_t* data, int stride,
                       ColourMap* colourMap = nullptr);
  // A view of the part of `source` inside r, sharing its memory, format and
  // colour map: point (0, 0) of the view is point r.tl of the source, so the
  // view's origin is (visible part's top-left - r.tl). A view of nothing is
  // empty with null data. The source must outlive the view.
  FullFramePixelBuffer(WritablePixelBuffer& source, const plat::Rect& r);

  // Stores the stride even when the result is null; null for an empty r. An
  // r not enclosed by getRect() is a failed check that stops the module.
  // Inline and final: the drawing operations work out a draw's address here
  // without a virtual call, once for every piece a decoder draws.
  uint8_t* getPixelsRW(const plat::Rect& r, int* stride_) final {
    if (stride_) *stride_ = stride;
    if (r.isEmpty()) return nullptr;
    if (__builtin_expect(!getRect().encloses(r), 0)) outOfBounds(r);
    return pixelAddress(r.tl);
  }

  // The pixel value at p, read in the machine's order (24-bit: least
  // significant byte first); the big-endian flag is not consulted and p is
  // not checked. Unknown sizes read 0 and write nothing.
  uint32_t getPixel(const plat::Point& p) const;
  void setPixel(const plat::Point& p, uint32_t value);

  int getStride() const { return stride; }

 protected:
  // The failed check of getPixelsRW, out of line (it stops the module).
  void outOfBounds(const plat::Rect& r) const;

  // The address of p, unchecked, with 64-bit offset arithmetic.
  uint8_t* pixelAddress(const plat::Point& p) const {
    const ptrdiff_t offset =
        (static_cast<ptrdiff_t>(p.y - origin.y) * stride + (p.x - origin.x)) * bytesPerPixel();
    return data + offset;
  }

  uint8_t* data;  // pixel at `origin`; not owned
  int stride;     // pixels from one row to the next
};

}  // namespace rfb

#endif  // RFB_FULLFRAMEPIXELBUFFER_H

// The pixel-buffer interfaces: how every part of the engine sees a
// rectangle of pixels.
//
//   rfb::ImageGetter         copies pixels out (getImage)
//   rfb::PixelBuffer         + format, size, origin, colour map, read access
//   rfb::WritablePixelBuffer + write access (getPixelsRW)
//
// Buffer contract, for every implementation and caller:
// - A buffer covers getRect() = origin to origin + (width, height), bottom
//   right exclusive; rectangles passed in are in those coordinates.
// - Strides are counted in pixels, never bytes. A pixel takes getPF().bpp/8
//   bytes: 8-bit pixels are one byte; 16- and 32-bit pixels are stored in
//   the machine's order (least significant byte first here) and hold values
//   already byte-swapped when the format is big-endian; 24-bit pixels are
//   three bytes, least significant first, whatever the big-endian flag.
// - getPixelsR/getPixelsRW return the address of the rectangle's top-left
//   pixel and store the row stride (in pixels) through `stride`. The pointer
//   stays valid until the buffer's size, format or memory changes. Callers
//   clip to getRect() first: asking for pixels outside is a failed check
//   that stops the module.
// - The format is a value held by the buffer; the colour map is only
//   pointed to (see ManagedPixelBuffer for the one kind that may own it).
// - Subclasses (translating, scaled, application buffers) set the protected
//   pf, width_, height_, origin and colourMap fields themselves; only
//   ManagedPixelBuffer checks sizes (in 64 bits) before allocating.
// - rfb/PixelAccess.h loads and stores single pixels by size and byte
//   order; rfb/PixelCodec.h converts pixel values to and from colours.
//
// Buffers have no locks: each is used by one thread at a time (the viewer
// thread); a buffer over shared memory is guarded by its owner's lock.
#ifndef RFB_PIXELBUFFER_H
#define RFB_PIXELBUFFER_H

#include <cstdint>

#include "plat/Rect.h"
#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

class Region;

class ImageGetter {
 public:
  virtual ~ImageGetter() {}
  // Copies the pixels of r (which must lie within the buffer) into buf,
  // whose rows are `stride` pixels apart (0: the width of r). Gap bytes
  // beyond each row's width are left untouched.
  virtual void getImage(void* buf, const plat::Rect& r, int stride = 0) const = 0;
};

class PixelBuffer : public ImageGetter {
 public:
  // Default format, 0 x 0 at (0, 0), no colour map.
  PixelBuffer();
  // Origin r.tl and the size of r; the colour map is not owned (may be null).
  PixelBuffer(const PixelFormat& pf, const plat::Rect& r, ColourMap* colourMap);
  // Origin (0, 0).
  PixelBuffer(const PixelFormat& pf, int width, int height, ColourMap* colourMap);
  ~PixelBuffer() override;

  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  void getImage(void* buf, const plat::Rect& r, int stride = 0) const override;

  virtual ColourMap* getColourMap() const { return colourMap; }
  // The address of r's top-left pixel; stores the row stride in pixels
  // through `stride`. r lies within getRect(). Const because reading leaves
  // the pixels as they are; a translating or scaling buffer may refresh
  // caches of its own here.
  virtual const uint8_t* getPixelsR(const plat::Rect& r, int* stride) const = 0;
  // Asks for the pixels of a region to be brought up to date before they
  // are read. Nothing here; translating and scaling buffers pass it on.
  virtual void grabRegion(const Region& region);

  const PixelFormat& getPF() const { return pf; }
  int width() const { return width_; }
  int height() const { return height_; }
  const plat::Point& getOrigin() const { return origin; }
  plat::Rect getRect() const { return plat::Rect::fromXYWH(origin.x, origin.y, width_, height_); }
  int bytesPerPixel() const { return pf.bpp / 8; }

 protected:
  PixelFormat pf;
  int width_;
  int height_;
  plat::Point origin;    // coordinates of the top-left pixel
  ColourMap* colourMap;  // not owned; may be null
};

class WritablePixelBuffer : public PixelBuffer {
 public:
  using PixelBuffer::PixelBuffer;

  // Forwards to getPixelsRW.
  const uint8_t* getPixelsR(const plat::Rect& r, int* stride) const override;
  // As getPixelsR, for writing.
  virtual uint8_t* getPixelsRW(const plat::Rect& r, int* stride) = 0;
};

}  // namespace rfb

#endif  // RFB_PIXELBUFFER_H

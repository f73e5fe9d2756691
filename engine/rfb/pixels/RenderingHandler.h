// rfb::RenderingHandler: what the decoders draw through. Pixels are in the
// connection's pixel format unless the call names another; arrays are packed
// with the rectangle's width as stride. An implementation copies what it
// needs before returning: decoders reuse their buffers at once. Every
// default draws nothing. Called on the connection's thread only.
#ifndef RFB_RENDERINGHANDLER_H
#define RFB_RENDERINGHANDLER_H

#include <cstdint>

#include "plat/Rect.h"

namespace rfb {

class PixelFormat;

class RenderingHandler {
 public:
  virtual ~RenderingHandler() {}

  // Fills r with one pixel value: the pixel's bytes as they arrived, read as
  // a little-endian integer of the pixel's size.
  virtual void fillRect(const plat::Rect& r, uint32_t pixel) { (void)r; (void)pixel; }
  // Draws r.width() x r.height() pixels in the connection's format.
  virtual void imageRect(const plat::Rect& r, const void* pixels) { (void)r; (void)pixels; }
  // The same in the format pf (null: the connection's format).
  virtual void imageRect(const plat::Rect& r, const void* pixels, const PixelFormat* pf) {
    (void)r; (void)pixels; (void)pf;
  }
  // Copies the equally sized rectangle at (srcX, srcY) onto r.
  virtual void copyRect(const plat::Rect& r, int srcX, int srcY) { (void)r; (void)srcX; (void)srcY; }

  // Whether a draw costs little beyond copying its pixels. Where every draw
  // takes a lock of a frame shared with others (the default), decoders
  // gather pixels that arrive in short runs and draw them a row at a time;
  // a handler drawing into memory of its own answers true and is handed
  // each run as it arrives, saving the gathering copy. Asked at the start
  // of each rectangle: the answer may change between rectangles.
  virtual bool drawsCheaply() const { return false; }

  // Drawing straight into the frame, for a decoder that can write the
  // frame's own layout (JPEG rows) and so skip a conversion.
  // directFormat: the format the frame would lend r's memory in, or null
  // when it lends none (the default).
  virtual const PixelFormat* directFormat(const plat::Rect& r) {
    (void)r;
    return nullptr;
  }
  // The memory of r in format pf, rows *strideBytes apart, to write r's
  // pixels into; null when it cannot be had so now (pf is no longer the
  // frame's, r is clipped, the lock was refused): draw r through imageRect
  // instead. Memory answered goes back through unlockDirect before any
  // other call; `written` false when nothing was written after all.
  virtual uint8_t* lockDirect(const plat::Rect& r, const PixelFormat& pf, int* strideBytes) {
    (void)r; (void)pf; (void)strideBytes;
    return nullptr;
  }
  virtual void unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) {
    (void)r; (void)memory; (void)written;
  }
};

}  // namespace rfb

#endif  // RFB_RENDERINGHANDLER_H

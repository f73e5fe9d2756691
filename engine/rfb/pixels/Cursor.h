// rfb::Cursor: a pointer image the server sends, placed relative to its
// hotspot, which is point (0, 0): the image covers getRect() = (-hotspot,
// size - hotspot). Two kinds sit behind it: CursorWithMask (any format, a
// 1-bit visibility mask) and CursorWithAlpha (32-bit premultiplied RGBA).
//
// A cursor owns its image, a ManagedPixelBuffer whose origin is the
// rectangle's top-left and whose rows are exactly the width long, so its
// pixels are width x height x bytes-per-pixel contiguous bytes; drawing into
// image() uses the cursor's own coordinates. Whoever receives a cursor owns
// it. Viewer thread only; no locks.
#ifndef RFB_CURSOR_H
#define RFB_CURSOR_H

#include <cstdint>

#include "plat/Rect.h"
#include "rfb/pixels/ManagedPixelBuffer.h"

namespace rfb {

class CursorWithAlpha;
class CursorWithMask;

class Cursor {
 public:
  // Largest width or height accepted for a cursor image. A server can
  // announce up to 65535 x 65535; anything beyond this is refused before a
  // byte is allocated.
  static constexpr int kMaxSide = 1024;

  virtual ~Cursor() {}

  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Draws the cursor into pb with its hotspot at `hotspot`, clipped to pb.
  virtual void render(WritablePixelBuffer& pb, const plat::Point& hotspot) const = 0;
  // A copy of the same kind, owned by the caller.
  virtual Cursor* clone() const = 0;
  // Whether `other` (may be null) shows the same cursor; see each kind.
  virtual bool equals(const Cursor* other) const = 0;
  // When the visible pixels take at most two values: a new[] bitmap of the
  // mask's shape (the caller deletes it) whose 1 bits mark pixels of the
  // second value, with the first and second values stored through pix0 and
  // pix1. Null otherwise (and always for a cursor with alpha).
  virtual uint8_t* getBitmap(uint32_t* pix0, uint32_t* pix1) const = 0;
  // Clamps the hotspot into the image, then shrinks the image to the
  // smallest rectangle holding every visible pixel and the hotspot. A
  // cursor with nothing visible ends as the empty rectangle (0, 0, 0, 0).
  virtual void crop() = 0;
  // Converts into `target`, which keeps its own pixel format (and colour
  // map) and takes this cursor's rectangle.
  virtual void toMaskCursor(CursorWithMask* target) const = 0;
  virtual void toAlphaCursor(CursorWithAlpha* target) const = 0;

  plat::Rect getRect() const { return image_.getRect(); }
  plat::Point hotspot() const { return -image_.getOrigin(); }
  const PixelFormat& getPF() const { return image_.getPF(); }
  ManagedPixelBuffer& image() { return image_; }
  const ManagedPixelBuffer& image() const { return image_; }

  // Throws plat::Exception "Cursor too large: WxH (largest accepted
  // 1024x1024)" when either side is above kMaxSide, and "Bad cursor size"
  // for a negative side.
  static void checkSize(int width, int height);

 protected:
  Cursor() {}
  explicit Cursor(const PixelFormat& pf, ColourMap* colourMap = nullptr);

  // The pixels of the whole image (null when empty).
  const uint8_t* pixels() const;
  // Step 1 and 2 of crop: clamps the hotspot, then returns the bounding
  // rectangle of the hotspot and every pixel isVisible(x, y) accepts.
  template <class IsVisible>
  plat::Rect clampAndFindBusy(IsVisible isVisible);
  // Replaces the image by a copy of its part `busy` (inside the image).
  void cropImageTo(const plat::Rect& busy);

  ManagedPixelBuffer image_;
};

template <class IsVisible>
plat::Rect Cursor::clampAndFindBusy(IsVisible isVisible) {
  plat::Point hs = hotspot();
  if (hs.x >= image_.width()) hs.x = image_.width() - 1;
  if (hs.x < 0) hs.x = 0;
  if (hs.y >= image_.height()) hs.y = image_.height() - 1;
  if (hs.y < 0) hs.y = 0;
  image_.setRect(plat::Rect::fromXYWH(-hs.x, -hs.y, image_.width(), image_.height()));

  const plat::Rect r = getRect();
  plat::Rect busy(0, 0, 0, 0);
  for (int y = r.tl.y; y < r.br.y; y++) {
    for (int x = r.tl.x; x < r.br.x; x++) {
      if (!isVisible(x, y)) continue;
      if (x < busy.tl.x) busy.tl.x = x;
      if (y < busy.tl.y) busy.tl.y = y;
      if (x + 1 > busy.br.x) busy.br.x = x + 1;
      if (y + 1 > busy.br.y) busy.br.y = y + 1;
    }
  }
  return busy;
}

}  // namespace rfb

#endif  // RFB_CURSOR_H

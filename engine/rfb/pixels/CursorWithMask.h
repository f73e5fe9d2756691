// rfb::CursorWithMask: a cursor in any pixel format (the connection's, from
// the Cursor pseudo-encoding) with a 1-bit visibility mask.
//
// The mask holds ((width + 7) / 8) bytes per row, height rows, most
// significant bit first, 1 = visible; it is owned and only grows. A
// colour-map image points to its map without owning it (the connection's).
// See Cursor.h for ownership and the thread rule.
#ifndef RFB_CURSORWITHMASK_H
#define RFB_CURSORWITHMASK_H

#include <cstddef>

#include "rfb/pixels/Cursor.h"

namespace rfb {

class CursorWithMask : public Cursor {
 public:
  // An empty (0 x 0) cursor in pf; setRect() then sizes it.
  explicit CursorWithMask(const PixelFormat& pf = PixelFormat(), ColourMap* colourMap = nullptr);
  ~CursorWithMask() override;

  // Places the image at r and sizes image and mask for it; the contents of
  // both are left as they were (a grown mask starts cleared). Throws
  // plat::Exception (see Cursor::checkSize), changing nothing, for a size
  // beyond the limit.
  void setRect(const plat::Rect& r);

  // maskRect() of the image through the mask when pb has the image's
  // format; otherwise through a temporary mask cursor in pb's format.
  void render(WritablePixelBuffer& pb, const plat::Point& hotspot) const override;
  Cursor* clone() const override;
  // True for a cursor with mask of the same rectangle and mask bytes whose
  // visible pixels hold the same values (formats are not compared).
  bool equals(const Cursor* other) const override;
  uint8_t* getBitmap(uint32_t* pix0, uint32_t* pix1) const override;
  void crop() override;
  void toMaskCursor(CursorWithMask* target) const override;
  // Visible pixels opaque in the target's format, the others all zero.
  void toAlphaCursor(CursorWithAlpha* target) const override;

  uint8_t* mask() { return mask_; }
  const uint8_t* mask() const { return mask_; }
  // Bytes per mask row.
  int maskStride() const { return (image_.width() + 7) / 8; }
  // Bytes of the mask in use: maskStride() x height.
  size_t maskBytes() const {
    return static_cast<size_t>(maskStride()) * static_cast<size_t>(image_.height());
  }
  // Whether the pixel at (x, y), in cursor coordinates inside the image, is
  // visible.
  bool isVisible(int x, int y) const {
    const plat::Point o = image_.getOrigin();
    const int bx = x - o.x;
    return (mask_[static_cast<size_t>(y - o.y) * maskStride() + bx / 8] >> (7 - bx % 8)) & 1;
  }

 private:
  uint8_t* mask_ = nullptr;
  size_t maskCapacity_ = 0;
};

}  // namespace rfb

#endif  // RFB_CURSORWITHMASK_H

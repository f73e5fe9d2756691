// rfb::CursorWithAlpha: a cursor of 32-bit pixels with alpha, colours
// premultiplied by alpha (from the cursor-with-alpha pseudo-encoding, or
// converted for the application in its own pixel format).
//
// The format given at construction is turned into its little-endian
// equivalent; the reader's cursors hold the bytes red, green, blue, alpha.
// A pixel counts as visible for crop() when its alpha is not 0, and for
// toMaskCursor() when it is above alphaThreshold. See Cursor.h for
// ownership and the thread rule.
#ifndef RFB_CURSORWITHALPHA_H
#define RFB_CURSORWITHALPHA_H

#include "rfb/pixels/Cursor.h"

namespace rfb {

class CursorWithAlpha : public Cursor {
 public:
  // An image of r's size at r (pixels not cleared). Throws plat::Exception
  // (see Cursor::checkSize) for a size beyond the limit.
  CursorWithAlpha(const PixelFormat& pf, const plat::Rect& r);

  // Over `overOperator`, clipped to pb.
  void render(WritablePixelBuffer& pb, const plat::Point& hotspot) const override;
  // Same format, rectangle and pixels; the threshold is the default again.
  Cursor* clone() const override;
  // True for a cursor with alpha of an equal format, the same rectangle and
  // byte-for-byte equal pixels (transparent ones included).
  bool equals(const Cursor* other) const override;
  // Always null; pix0 and pix1 are not written.
  uint8_t* getBitmap(uint32_t* pix0, uint32_t* pix1) const override;
  void crop() override;
  // Straight (unpremultiplied) colours; mask bits set where alpha is above
  // alphaThreshold.
  void toMaskCursor(CursorWithMask* target) const override;
  void toAlphaCursor(CursorWithAlpha* target) const override;

  // Moves and resizes the image to r (pixels not cleared; throws as the
  // constructor does).
  void setRect(const plat::Rect& r);
  // The address of r's top-left pixel with the stride in pixels stored
  // through `stride`, or null when r is empty or not inside the image.
  uint8_t* getPixels(const plat::Rect& r, int* stride);

  // Alpha above this (0..255) is visible in a mask cursor.
  int alphaThreshold = 128;
};

}  // namespace rfb

#endif  // RFB_CURSORWITHALPHA_H

/*
 * The cursor with premultiplied alpha keeps its image in the little-endian form of the requested
 * format. Every conversion goes through renderRect with an operator: over for drawing,
 * unpremultiply toward a mask cursor, copy toward another alpha cursor. Visibility is read pixel
 * by pixel through a PixelCodec of the image's format.
 */
#include "rfb/pixels/CursorWithAlpha.h"

#include <cstring>

#include "rfb/pixels/CursorWithMask.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/PixelCodec.h"

namespace rfb {

namespace {

PixelFormat littleEndian(PixelFormat pf) {
  pf.convertToLittleEndian();
  return pf;
}

}  // namespace

CursorWithAlpha::CursorWithAlpha(const PixelFormat& pf, const plat::Rect& r)
    : Cursor(littleEndian(pf)) {
  setRect(r);
}

void CursorWithAlpha::setRect(const plat::Rect& r) {
  // The check comes first, so a size beyond the limit throws before image_ changes.
  checkSize(r.width(), r.height());
  image_.setRect(r);
}

uint8_t* CursorWithAlpha::getPixels(const plat::Rect& r, int* stride) {
  if (r.isEmpty() || !getRect().encloses(r)) {
    if (stride) *stride = image_.getStride();
    return nullptr;
  }
  return image_.getPixelsRW(r, stride);
}

void CursorWithAlpha::render(WritablePixelBuffer& pb, const plat::Point& hotspot) const {
  renderRect(image_, getRect().tl, pb, getRect().translate(hotspot), overOperator);
}

Cursor* CursorWithAlpha::clone() const {
  CursorWithAlpha* copy = new CursorWithAlpha(getPF(), getRect());
  const int64_t bytes = image_.sizeBytes();
  // The same format and rectangle give the copy an equally sized buffer, so one memcpy moves every
  // pixel.
  if (bytes) memcpy(copy->image_.getPixelsRW(getRect(), nullptr), pixels(), bytes);
  return copy;
}

bool CursorWithAlpha::equals(const Cursor* other) const {
  const CursorWithAlpha* o = dynamic_cast<const CursorWithAlpha*>(other);
  if (!o || o->getPF() != getPF() || o->getRect() != getRect()) return false;
  const int64_t bytes = image_.sizeBytes();
  // Two empty images compare equal without touching their pixel pointers.
  return bytes == 0 || memcmp(o->pixels(), pixels(), static_cast<size_t>(bytes)) == 0;
}

uint8_t* CursorWithAlpha::getBitmap(uint32_t*, uint32_t*) const {
  return nullptr;
}

void CursorWithAlpha::crop() {
  const PixelCodec codec(getPF(), image_.getColourMap());
  const plat::Rect busy = clampAndFindBusy(
      [&](int x, int y) { return codec.alphaOf(image_.getPixel(plat::Point(x, y))) != 0; });
  if (busy != getRect()) cropImageTo(busy);
}

void CursorWithAlpha::toMaskCursor(CursorWithMask* target) const {
  const plat::Rect r = getRect();
  target->setRect(r);
  // Unpremultiply never reads the target's pixels, so the target needs no clearing after setRect.
  renderRect(image_, r.tl, target->image(), r, unpremultiplyOperator);
  if (target->maskBytes()) memset(target->mask(), 0, target->maskBytes());
  const PixelCodec codec(getPF(), image_.getColourMap());
  uint8_t* mask = target->mask();
  const int maskStride = target->maskStride();
  // Each pixel above the threshold sets bit 0x80 >> (x % 8) of byte x / 8 in row y. For example, x
  // = 10 sets 0x20 in byte 1.
  for (int y = 0; y < r.height(); y++) {
    for (int x = 0; x < r.width(); x++) {
      const uint32_t p = image_.getPixel(plat::Point(r.tl.x + x, r.tl.y + y));
      if (codec.alphaOf(p) > alphaThreshold)
        mask[static_cast<size_t>(y) * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
}

void CursorWithAlpha::toAlphaCursor(CursorWithAlpha* target) const {
  const plat::Rect r = getRect();
  target->setRect(r);
  renderRect(image_, r.tl, target->image_, r, copyOperator);
}

}  // namespace rfb

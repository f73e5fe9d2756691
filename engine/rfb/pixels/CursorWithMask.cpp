/*
 * The masked cursor keeps its image and a separately owned bit mask in step through setRect and
 * crop. Drawing copies only the pixels whose bit is set. A change of format goes through a
 * temporary cursor or buffer rendered with copyOperator.
 */
#include "rfb/pixels/CursorWithMask.h"

#include <cstring>
#include <memory>

#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/Drawing.h"

namespace rfb {

CursorWithMask::CursorWithMask(const PixelFormat& pf, ColourMap* colourMap)
    : Cursor(pf, colourMap) {}

CursorWithMask::~CursorWithMask() {
  delete[] mask_;
}

void CursorWithMask::setRect(const plat::Rect& r) {
  checkSize(r.width(), r.height());
  // Each row takes (w + 7) / 8 bytes, so a 10 x 3 cursor needs 2 * 3 = 6. A mask already that
  // large is reused with its old bits.
  const size_t needed = static_cast<size_t>((r.width() + 7) / 8) * static_cast<size_t>(r.height());
  // Allocate before anything changes, so a failure leaves the cursor whole.
  uint8_t* grown = needed > maskCapacity_ ? new uint8_t[needed]() : nullptr;
  image_.setRect(r);
  if (grown) {
    delete[] mask_;
    mask_ = grown;
    maskCapacity_ = needed;
  }
}

void CursorWithMask::render(WritablePixelBuffer& pb, const plat::Point& hotspot) const {
  if (pb.getPF() == getPF()) {
    // maskRect's default strides, r.width() and (r.width() + 7) / 8, match the image's width-long
    // rows and this mask.
    maskRect(pb, getRect().translate(hotspot), pixels(), mask_);
    return;
  }
  CursorWithMask converted(pb.getPF(), pb.getColourMap());
  toMaskCursor(&converted);
  converted.render(pb, hotspot);
}

Cursor* CursorWithMask::clone() const {
  CursorWithMask* copy = new CursorWithMask(getPF(), image_.getColourMap());
  copy->setRect(getRect());
  const int64_t bytes = image_.sizeBytes();
  if (bytes) memcpy(copy->image_.getPixelsRW(getRect(), nullptr), pixels(), bytes);
  // copy->setRect gave the copy a mask of at least maskBytes().
  if (maskBytes()) memcpy(copy->mask_, mask_, maskBytes());
  return copy;
}

bool CursorWithMask::equals(const Cursor* other) const {
  const CursorWithMask* o = dynamic_cast<const CursorWithMask*>(other);
  if (!o || o->getRect() != getRect()) return false;
  // memcmp compares whole bytes, so bits past the width in a row's last byte count too.
  if (maskBytes() && memcmp(o->mask_, mask_, maskBytes()) != 0) return false;
  const plat::Rect r = getRect();
  for (int y = r.tl.y; y < r.br.y; y++) {
    for (int x = r.tl.x; x < r.br.x; x++) {
      const plat::Point p(x, y);
      if (isVisible(x, y) && image_.getPixel(p) != o->image_.getPixel(p)) return false;
    }
  }
  return true;
}

uint8_t* CursorWithMask::getBitmap(uint32_t* pix0, uint32_t* pix1) const {
  *pix0 = 0;
  *pix1 = 0;
  uint8_t* bitmap = new uint8_t[maskBytes()]();
  bool seen0 = false, seen1 = false;
  const plat::Rect r = getRect();
  const int stride = maskStride();
  for (int y = 0; y < r.height(); y++) {
    for (int x = 0; x < r.width(); x++) {
      const plat::Point p(r.tl.x + x, r.tl.y + y);
      if (!isVisible(p.x, p.y)) continue;
      const uint32_t value = image_.getPixel(p);
      // The first visible value becomes pix0 (bit 0), the first different one pix1 (bit 1), and a
      // third value gives null. For example, visible values A, B, A give bits 0, 1, 0.
      if (!seen0 || value == *pix0) {
        *pix0 = value;
        seen0 = true;
      } else if (!seen1 || value == *pix1) {
        *pix1 = value;
        seen1 = true;
        bitmap[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        delete[] bitmap;
        return nullptr;
      }
    }
  }
  return bitmap;
}

void CursorWithMask::crop() {
  const plat::Rect busy = clampAndFindBusy([this](int x, int y) { return isVisible(x, y); });
  if (busy == getRect()) return;

  // The busy part's bits, taken before the image changes its origin.
  const int stride = (busy.width() + 7) / 8;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(busy.height());
  // An empty busy area still gets one byte, so mask_ is never null. maskCapacity_ becomes 0, so
  // the next non-empty setRect allocates.
  std::unique_ptr<uint8_t[]> cropped(new uint8_t[bytes ? bytes : 1]());
  for (int y = 0; y < busy.height(); y++) {
    for (int x = 0; x < busy.width(); x++) {
      if (isVisible(busy.tl.x + x, busy.tl.y + y))
        cropped[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  // If this throws, cropped frees itself and the old mask stays with the unchanged image.
  cropImageTo(busy);
  delete[] mask_;
  mask_ = cropped.release();
  maskCapacity_ = bytes;
}

void CursorWithMask::toMaskCursor(CursorWithMask* target) const {
  const plat::Rect r = getRect();
  target->setRect(r);
  renderRect(image_, r.tl, target->image_, r, copyOperator);
  if (maskBytes()) memcpy(target->mask_, mask_, maskBytes());
}

void CursorWithMask::toAlphaCursor(CursorWithAlpha* target) const {
  const plat::Rect r = getRect();
  // maskRect copies bytes without conversion, so the image is first converted into a scratch
  // buffer of the target's format.
  ManagedPixelBuffer converted(target->getPF(), r, target->image().getColourMap());
  renderRect(image_, r.tl, converted, r, copyOperator);
  target->setRect(r);
  ManagedPixelBuffer& out = target->image();
  const int64_t bytes = out.sizeBytes();
  // Zeroing leaves every hidden pixel all zero, alpha included, before maskRect writes the visible
  // ones.
  if (bytes) memset(out.getPixelsRW(r, nullptr), 0, static_cast<size_t>(bytes));
  int stride = 0;
  maskRect(out, r, converted.getPixelsR(r, &stride), mask_);
}

}  // namespace rfb

/*
 * Copies the public pixel-format and rectangle records to and from the engine's types field by
 * field, with no checks of the values.
 */
#include "viewersdk/viewer/PublicTypes.h"

namespace qovviewersdk {

rfb::PixelFormat toPixelFormat(const QovPixelFormat& f) {
  // Any nonzero flag byte becomes true.
  return rfb::PixelFormat(f.bitsPerPixel, f.depth, f.bigEndian != 0, f.trueColour != 0, f.redMax,
                          f.greenMax, f.blueMax, f.redShift, f.greenShift, f.blueShift);
}

QovPixelFormat toQovPixelFormat(const rfb::PixelFormat& f) {
  QovPixelFormat q = {};
  q.bitsPerPixel = f.bpp;
  q.depth = f.depth;
  q.bigEndian = f.bigEndian ? 1 : 0;
  q.trueColour = f.trueColour ? 1 : 0;
  q.redMax = f.redMax;
  q.greenMax = f.greenMax;
  q.blueMax = f.blueMax;
  q.redShift = f.redShift;
  q.greenShift = f.greenShift;
  q.blueShift = f.blueShift;
  return q;
}

QovRectangle toQovRectangle(const plat::Rect& r) {
  QovRectangle q = {};
  // Only the low 16 bits are kept, so a coordinate of 40000 comes back from toRect as -25536.
  q.left = static_cast<int16_t>(r.tl.x);
  q.top = static_cast<int16_t>(r.tl.y);
  q.right = static_cast<int16_t>(r.br.x);
  q.bottom = static_cast<int16_t>(r.br.y);
  return q;
}

plat::Rect toRect(const QovRectangle& r) {
  return plat::Rect(r.left, r.top, r.right, r.bottom);
}

}  // namespace qovviewersdk

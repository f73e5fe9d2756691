/*
 * Holds the out-of-line parts of the rectangle checks: the error thrown for a rectangle outside
 * the desktop, and the CopyRect source check.
 */
#include "rfb/pixels/RectBounds.h"

#include <cstdint>

#include "rfb/Exceptions.h"

namespace rfb {

void throwRectOutsideDesktop(const plat::Rect& r, int width, int height) {
  throw ProtocolError("bad rectangle: %dx%d at %d,%d exceeds %dx%d", r.width(), r.height(), r.tl.x,
                      r.tl.y, width, height);
}

void checkCopySourceInDesktop(const plat::Rect& r, int srcX, int srcY, int width, int height) {
  // The sums are widened to 64 bits, so a source near INT_MAX plus a width cannot wrap round and
  // pass the test.
  if (srcX < 0 || srcY < 0 || int64_t(srcX) + r.width() > width ||
      int64_t(srcY) + r.height() > height)
    throw ProtocolError("bad CopyRect: %dx%d at %d,%d exceeds %dx%d", r.width(), r.height(), srcX,
                        srcY, width, height);
}

}  // namespace rfb

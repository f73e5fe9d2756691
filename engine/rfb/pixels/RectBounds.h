// The bounds an update's rectangles must keep: inside the desktop, and for
// CopyRect a source inside it too. The reader enforces them on every
// rectangle it reads; whatever draws a rectangle asserts them again with the
// same check, so that a caller that skipped the reader fails the same way.
// Safe from any thread.
#ifndef RFB_RECTBOUNDS_H
#define RFB_RECTBOUNDS_H

#include "plat/Rect.h"

namespace rfb {

// Throws rfb::ProtocolError "bad rectangle: WxH at X,Y exceeds WxH" unless
// r lies inside a width x height desktop (right edge = width is inside).
// Inline: it runs for every rectangle drawn.
[[noreturn]] void throwRectOutsideDesktop(const plat::Rect& r, int width, int height);
inline void checkRectInDesktop(const plat::Rect& r, int width, int height) {
  if (r.tl.x < 0 || r.tl.y < 0 || r.br.x > width || r.br.y > height)
    throwRectOutsideDesktop(r, width, height);
}
// Throws rfb::ProtocolError "bad CopyRect: WxH at X,Y exceeds WxH" unless
// the r-sized source at srcX,srcY lies inside the desktop.
void checkCopySourceInDesktop(const plat::Rect& r, int srcX, int srcY, int width, int height);

}  // namespace rfb

#endif  // RFB_RECTBOUNDS_H

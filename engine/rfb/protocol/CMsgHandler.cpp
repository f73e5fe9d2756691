/*
 * Default handler behaviour: desktop size, pixel format and name go into cp, and the colour map is
 * sized to follow the pixel format.
 */
#include "rfb/protocol/CMsgHandler.h"

#include "rfb/pixels/Cursor.h"

namespace rfb {

CMsgHandler::CMsgHandler() { cp.requestCopyRect = true; }

void CMsgHandler::setDesktopSize(int width, int height) {
  cp.fbWidth = width;
  cp.fbHeight = height;
}

void CMsgHandler::setPixelFormat(const PixelFormat& pf) {
  cp.setPixelFormat(pf);
  // Example: a depth-8 colour-map format gives 256 entries, and true colour gives none.
  const int n = pf.trueColour ? 0 : 1 << pf.depth;
  if (n != colourMap.size()) colourMap.resize(n);
}

void CMsgHandler::setName(const char* name) { cp.setName(name); }

void CMsgHandler::setCursor(Cursor* cursor) { delete cursor; }

}  // namespace rfb

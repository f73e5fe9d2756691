/*
 * Keeps the handler's CheckedFrame in step with the connection and consumes what the reader hands
 * over. Size and format changes remake the frame after the base class has updated cp. Extension
 * payloads are read and dropped, and cursors are shown and then freed.
 */
#include "common/DrawingHandler.h"

#include <cstring>
#include <memory>

#include "common/FuzzCheck.h"
#include "rdr/InStream.h"
#include "rfb/pixels/Cursor.h"

namespace fuzz {

void DrawingHandler::setDesktopSize(int width, int height) {
  // The base class updates cp first, because reset() reads the new size from it.
  rfb::CMsgHandler::setDesktopSize(width, height);
  frame.reset(cp, &colourMap);
}

void DrawingHandler::setPixelFormat(const rfb::PixelFormat& pf) {
  rfb::CMsgHandler::setPixelFormat(pf);
  frame.reset(cp, &colourMap);
}

bool DrawingHandler::extensionMessage(const char* name, rdr::InStream* is) {
  FUZZ_CHECK(name != nullptr && std::strlen(name) < 256);
  // A U8 count is at most 255, so the 256-byte payload array always holds it.
  const size_t length = is->readU8();
  uint8_t payload[256];
  is->readBytesInto(payload, length);
  return true;
}

void DrawingHandler::setCursor(rfb::Cursor* cursor) {
  // The handler owns the cursor, and it is freed on return, null included.
  std::unique_ptr<rfb::Cursor> owned(cursor);
  if (cursor) frame.showCursor(*cursor);
}

}  // namespace fuzz

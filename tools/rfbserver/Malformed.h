// Deliberately broken server data for the client's error tests: bad
// lengths, out-of-range rectangles, bad sub-encodings and oversized sizes.
// Each function returns either the bytes of a whole message (for a Bytes
// step) or a rectangle whose payload is sent verbatim (for an Update step).
// Stateless; safe from any thread.
#ifndef RFBSERVER_MALFORMED_H
#define RFBSERVER_MALFORMED_H

#include <cstdint>
#include <string>
#include <vector>

#include "rfbserver/PixelFormat.h"
#include "rfbserver/Script.h"

namespace rfbserver {

class Malformed {
 public:
  // A Raw rectangle at r with r.w x r.h zero pixels, wherever r lies (outside
  // the desktop for "bad rectangle" tests). Throws std::invalid_argument
  // when the data would exceed 64 MiB.
  static RectSpec rawRect(const Rect& r, const PixelFormat& pf);
  // A CopyRect whose source is (srcX, srcY), in range or not.
  static RectSpec copyFrom(const Rect& r, int srcX, int srcY);
  // A DesktopSize of any size, 0 included; the session's image is untouched.
  static RectSpec desktopSize(int width, int height);
  // A Cursor rectangle announcing w x h (up to 65535 each) but carrying only
  // `dataBytes` zero bytes: a client must refuse the size before reading.
  static RectSpec cursorSize(int width, int height, size_t dataBytes = 0);
  // A rectangle of an encoding the client has no decoder for.
  static RectSpec unknownEncoding(int32_t encoding, const Rect& r);

  // Hextile data of one tile (background 0, foreground 1) whose single
  // subrectangle starts at x 15, one pixel wide: outside any tile narrower
  // than 16, so send it as a rectangle less than 16 wide.
  static std::vector<uint8_t> hextileSubrectOutside(const PixelFormat& pf);
  // TRLE data of one w x h tile: a plain run one pixel longer than the tile.
  static std::vector<uint8_t> trleRunTooLong(const PixelFormat& pf, int w, int h);
  // JRLE data whose first segment header has the given type byte.
  static std::vector<uint8_t> jrleSegmentType(int width, uint8_t type);
  // Bytes that are no JPEG image.
  static std::vector<uint8_t> jpegGarbage();
  // Zlib or ZRLE data: a length and bytes that do not inflate.
  static std::vector<uint8_t> zlibGarbage();

  // Whole messages.
  // ServerCutText whose length field says `length` followed by `text`.
  static std::vector<uint8_t> cutText(int32_t length, const std::string& text);
  // SetColourMapEntries with this first and count and count zero entries.
  static std::vector<uint8_t> colourMapEntries(int first, int count);
  // A lone message type byte (unknown types 4..255).
  static std::vector<uint8_t> messageType(uint8_t type);
};

}  // namespace rfbserver

#endif  // RFBSERVER_MALFORMED_H

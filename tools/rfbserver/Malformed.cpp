/*
 * Builds protocol data that breaks rules on purpose, for testing how a client handles bad input.
 * Rectangle builders wrap an encoding number, a rectangle and raw payload bytes in
 * RectSpec::verbatim. The other builders return bytes assembled with a WireBuffer in RFB wire
 * order, either a sub-encoding payload or a whole server message. Nothing is kept between calls.
 */
#include "rfbserver/Malformed.h"

#include <stdexcept>

#include "rfbserver/TrleEncoder.h"
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

RectSpec Malformed::rawRect(const Rect& r, const PixelFormat& pf) {
  uint64_t bytes = static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h) *
                   static_cast<uint64_t>(pf.bytesPerPixel());
  // For example, a 4096 x 4096 rectangle at 4 bytes per pixel is exactly 64 MiB and is still
  // allowed; anything larger throws.
  if (r.w < 0 || r.h < 0 || bytes > (64u << 20))
    throw std::invalid_argument("malformed raw rectangle too large to build");
  return RectSpec::verbatim(encoding::kRaw, r, std::vector<uint8_t>(bytes, 0));
}

RectSpec Malformed::copyFrom(const Rect& r, int srcX, int srcY) {
  WireBuffer b;
  // Coordinates are written as U16, so values outside 0..65535 keep only their low 16 bits.
  b.u16(static_cast<uint32_t>(srcX));
  b.u16(static_cast<uint32_t>(srcY));
  return RectSpec::verbatim(encoding::kCopyRect, r, b.bytes());
}

RectSpec Malformed::desktopSize(int width, int height) {
  // DesktopSize and Cursor carry their size in the rectangle's width and height.
  return RectSpec::verbatim(encoding::kDesktopSize, Rect{0, 0, width, height}, {});
}

RectSpec Malformed::cursorSize(int width, int height, size_t dataBytes) {
  return RectSpec::verbatim(encoding::kCursor, Rect{0, 0, width, height},
                            std::vector<uint8_t>(dataBytes, 0));
}

RectSpec Malformed::unknownEncoding(int32_t e, const Rect& r) {
  return RectSpec::verbatim(e, r, {});
}

std::vector<uint8_t> Malformed::hextileSubrectOutside(const PixelFormat& pf) {
  WireBuffer b;
  // Sub-encoding bits: background given (2), foreground given (4), and subrectangles follow (8).
  b.u8(2 | 4 | 8);
  appendPixel(b, pf, 0);
  appendPixel(b, pf, 1);
  b.u8(1);
  b.u8(0xF0);  // x 15, y 0
  b.u8(0x00);  // 1 x 1
  return b.bytes();
}

std::vector<uint8_t> Malformed::trleRunTooLong(const PixelFormat& pf, int w, int h) {
  WireBuffer b;
  // TRLE sub-encoding 128 is plain RLE: a palette-free pixel then a run length.
  b.u8(128);
  CompactPixel(pf, CompactPixelRule::MaskFit).append(b, 0);
  // A run of w * h + 1 pixels overruns the tile by one pixel.
  appendRunLength(b, static_cast<size_t>(w) * h + 1);
  return b.bytes();
}

std::vector<uint8_t> Malformed::jrleSegmentType(int width, uint8_t type) {
  WireBuffer b;
  b.u16(static_cast<uint32_t>(width));
  b.u8(type);
  return b.bytes();
}

std::vector<uint8_t> Malformed::jpegGarbage() {
  // A fixed byte sequence used as the JPEG payload.
  return {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x11, 0x22, 0x33};
}

std::vector<uint8_t> Malformed::zlibGarbage() {
  WireBuffer b;
  // A length of 6 followed by exactly 6 bytes: the framing is consistent, only the compressed
  // stream is bad.
  b.u32(6);
  b.append(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  return b.bytes();
}

std::vector<uint8_t> Malformed::cutText(int32_t length, const std::string& text) {
  WireBuffer b;
  // ServerCutText is type 3, then three padding bytes, then an S32 length that may disagree with
  // the text that follows.
  b.u8(3);
  b.zeros(3);
  b.s32(length);
  b.append(text);
  return b.bytes();
}

std::vector<uint8_t> Malformed::colourMapEntries(int first, int count) {
  WireBuffer b;
  b.u8(1);
  b.u8(0);
  b.u16(static_cast<uint32_t>(first));
  b.u16(static_cast<uint32_t>(count));
  // Each colour-map entry is three U16 values, so 6 bytes.
  b.zeros(static_cast<size_t>(count) * 6);
  return b.bytes();
}

std::vector<uint8_t> Malformed::messageType(uint8_t type) {
  return {type};
}

}  // namespace rfbserver

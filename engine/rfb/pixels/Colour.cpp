/*
 * Converts colours to and from their hex text forms; both parsers share decodeHex, which checks
 * the length before decoding.
 */
#include "rfb/pixels/Colour.h"

#include <cstdio>
#include <cstring>

#include "plat/BinToHex.h"
#include "plat/MBuf.h"

namespace rfb {

namespace {

char* copyOf(const char* text, size_t length) {
  char* result = new char[length + 1];
  // Copies length + 1 bytes, so text must be terminated at text[length]; both callers pass strlen.
  memcpy(result, text, length + 1);
  return result;
}

// Decodes exactly `count` bytes of hex text into bytes[]; false otherwise.
bool decodeHex(const char* text, int count, unsigned char* bytes) {
  // Rejects text of the wrong size before decoding, e.g. "ff00" when three bytes are wanted.
  if (strlen(text) != static_cast<size_t>(count) * 2) return false;
  plat::MBuf<unsigned char> decoded;
  if (!plat::hexToBin(text, &decoded) || decoded.length() != count) return false;
  memcpy(bytes, decoded.data(), static_cast<size_t>(count));
  return true;
}

}  // namespace

char* valueToText(const Colour& c) {
  char text[8];
  // & 0xff keeps each component to two digits: 256 prints as 00 and -1 as ff, so the buffer holds
  // six digits and the terminator.
  snprintf(text, sizeof text, "%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
  return copyOf(text, strlen(text));
}

char* valueToText(const ColourWithAlpha& c) {
  char text[10];
  snprintf(text, sizeof text, "%02x%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff, c.a & 0xff);
  return copyOf(text, strlen(text));
}

bool parseColour(const char* text, Colour* out) {
  unsigned char bytes[3];
  if (!decodeHex(text, 3, bytes)) return false;
  *out = Colour(bytes[0], bytes[1], bytes[2]);
  return true;
}

bool parseColour(const char* text, ColourWithAlpha* out) {
  unsigned char bytes[4];
  if (!decodeHex(text, 4, bytes)) return false;
  *out = ColourWithAlpha(bytes[0], bytes[1], bytes[2], bytes[3]);
  return true;
}

}  // namespace rfb

/*
 * Decodes the first UTF-8 character of a string into its code point. It returns 0 for empty,
 * truncated or malformed input, and for a leading NUL.
 */
#include "events/CharacterCode.h"

namespace nacl {

uint32_t firstCodePoint(const std::string& utf8) {
  if (utf8.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(utf8[0]);
  int length = 0;
  uint32_t code = 0;
  uint32_t smallest = 0;
  if (lead < 0x80) {
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    smallest = 0x10000;
  } else {
    // Continuation bytes (80 to BF) and F5 to FF are not lead bytes.
    return 0;
  }
  if (utf8.size() < static_cast<size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(utf8[static_cast<size_t>(i)]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // For example, E0 80 80 decodes to 0, below the three-byte minimum 0x800, so this overlong form
  // gives 0. Surrogates and values past 0x10FFFF are refused the same way.
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code;
}

}  // namespace nacl

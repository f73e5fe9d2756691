/*
 * Encodes bytes in groups of three into four characters from kAlphabet, padding a short last group
 * with "=".
 */
#include "commandstring/Base64Url.h"

#include <cstdint>

namespace viewer {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string base64UrlEncode(const void* data, std::size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  for (std::size_t i = 0; i < length; i += 3) {
    // Example: 4 bytes reserve (4+2)/3*4 = 8; i=0 has left 4 and writes a full group, and i=3 has
    // left 1 and writes two characters, then "==".
    const std::size_t left = length - i;
    const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

}  // namespace viewer

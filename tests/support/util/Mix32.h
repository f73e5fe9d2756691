// mix32: a cheap, well-spread 32-bit integer hash, for tests and benches that
// make repeatable noise (pixel patterns, lengths) from a counter. Header-only.
#ifndef SUPPORT_UTIL_MIX32_H
#define SUPPORT_UTIL_MIX32_H

#include <cstdint>

namespace support {

inline std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

}  // namespace support

#endif  // SUPPORT_UTIL_MIX32_H

// The fixed key the sealed-stream target opens messages with, shared with
// the seed generator that seals its seeds under it.
#ifndef FUZZ_COMMON_SEALEDKEY_H
#define FUZZ_COMMON_SEALEDKEY_H

#include "common/FuzzInput.h"

namespace fuzz {

// `length` (16 or 32) bytes 0xA0, 0xA1, ...
inline Bytes sealedStreamKey(size_t length) {
  Bytes key(length);
  for (size_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
  return key;
}

}  // namespace fuzz

#endif  // FUZZ_COMMON_SEALEDKEY_H

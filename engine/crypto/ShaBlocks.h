// The block buffering and padding shared by SHA-1 and SHA-2 (64-byte blocks,
// big-endian 64-bit bit count). Internal to the digest code.
#ifndef CRYPTO_SHABLOCKS_H
#define CRYPTO_SHABLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace crypto {
namespace sha_blocks {

// Feeds `length` bytes: whole blocks go straight to `compress(hash, block)`,
// the tail waits in `block`. `byteCount` counts every byte fed.
template <typename Compress>
inline void update(uint32_t* hash, uint8_t* block, uint64_t& byteCount, const void* data,
                   size_t length, Compress compress) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t used = byteCount % 64;
  byteCount += length;
  if (used > 0) {
    size_t take = 64 - used < length ? 64 - used : length;
    memcpy(block + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    compress(hash, block);
  }
  for (; length >= 64; p += 64, length -= 64) compress(hash, p);
  if (length > 0) memcpy(block, p, length);
}

// Pads the last block(s) and writes the first `words` hash words big-endian.
template <typename Compress>
inline void finish(uint32_t* hash, uint8_t* block, uint64_t byteCount, int words,
                   uint8_t* digest, Compress compress) {
  const uint64_t bits = byteCount * 8;
  size_t used = byteCount % 64;
  block[used++] = 0x80;
  if (used > 56) {
    memset(block + used, 0, 64 - used);
    compress(hash, block);
    used = 0;
  }
  memset(block + used, 0, 56 - used);
  for (int i = 0; i < 8; i++) block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  compress(hash, block);
  for (int i = 0; i < words; i++) {
    for (int j = 0; j < 4; j++) digest[4 * i + j] = static_cast<uint8_t>(hash[i] >> (24 - 8 * j));
  }
}

}  // namespace sha_blocks
}  // namespace crypto

#endif  // CRYPTO_SHABLOCKS_H

/*
 * Implements SHA-1: sha1Start loads the initial hash words, and sha1Update and sha1Finish hand
 * buffering and padding to the shared block helpers, which call compress once per 64-byte block.
 * Finishing wipes the whole context, so it must be started again before reuse.
 */
#include "crypto/Sha1.h"

#include <cstring>

#include "crypto/ShaBlocks.h"
#include "crypto/WipedBytes.h"

namespace crypto {

namespace {

inline uint32_t rotl(uint32_t x, int n) {
  // n is 1, 5 or 30 at every call here, so neither shift reaches 32.
  return (x << n) | (x >> (32 - n));
}

inline uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void compress(uint32_t* hash, const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++) w[t] = loadBigEndian(block + 4 * t);
  // Expands the 16 message words to 80, each from four earlier words rotated left by one.
  for (int t = 16; t < 80; t++) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
  auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
    uint32_t temp = rotl(a, 5) + f + e + k + wt;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  };
  // Four groups of 20 rounds, each with its own mixing function and constant; step shifts the five
  // working words down by one.
  for (int t = 0; t < 20; t++) step((b & c) | (~b & d), 0x5a827999, w[t]);
  for (int t = 20; t < 40; t++) step(b ^ c ^ d, 0x6ed9eba1, w[t]);
  for (int t = 40; t < 60; t++) step((b & c) | (b & d) | (c & d), 0x8f1bbcdc, w[t]);
  for (int t = 60; t < 80; t++) step(b ^ c ^ d, 0xca62c1d6, w[t]);
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
}

}  // namespace

void sha1Start(Sha1Context* context) {
  static const uint32_t kInitial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  context->byteCount = 0;
  memcpy(context->hash, kInitial, sizeof(kInitial));
  memset(context->block, 0, sizeof(context->block));
}

void sha1Update(Sha1Context* context, const void* data, size_t length) {
  sha_blocks::update(context->hash, context->block, context->byteCount, data, length, compress);
}

void sha1Finish(Sha1Context* context, uint8_t* digest) {
  sha_blocks::finish(context->hash, context->block, context->byteCount, 5, digest, compress);
  wipeMemory(context, sizeof(*context));
}

}  // namespace crypto

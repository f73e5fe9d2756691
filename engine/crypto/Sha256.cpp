/*
 * Implements SHA-224 and SHA-256, which share compress and differ only in their initial hash words
 * and digest length. sha256Start records that length in the context, and sha256Finish writes 28 or
 * 32 bytes through the shared block helpers.
 */
#include "crypto/Sha256.h"

#include <cstring>

#include "crypto/ShaBlocks.h"
#include "crypto/WipedBytes.h"

namespace crypto {

namespace {

// One constant per round, indexed by t in the 64-round loop of compress.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// Both start tables are eight words, filling hash whole; sha256Start copies sizeof(context->hash)
// bytes from the chosen one.
constexpr uint32_t kInitial224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

inline uint32_t rotr(uint32_t x, int n) {
  // n is between 2 and 25 at every call here, so the left shift stays below 32.
  return (x >> n) | (x << (32 - n));
}

inline uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void compress(uint32_t* hash, const uint8_t* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; t++) w[t] = loadBigEndian(block + 4 * t);
  // Expands to 64 message words; each new word adds w[t-16] and w[t-7] to two mixes of w[t-15] and
  // w[t-2].
  for (int t = 16; t < 64; t++) {
    uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
  uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
  // Each round computes t1 from e, f, g, h, the round constant and word, and t2 from a, b, c, then
  // shifts the eight words down, adding t1 into the new e and making t1 + t2 the new a.
  for (int t = 0; t < 64; t++) {
    uint32_t t1 =
        h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
  hash[5] += f;
  hash[6] += g;
  hash[7] += h;
}

}  // namespace

bool sha256Start(Sha256Context* context, int size) {
  const uint32_t* initial;
  // Accepts the size in bytes or in bits: 28 or 224 picks SHA-224, and 32 or 256 picks SHA-256.
  // For example, Sha passes 256, which gives a digestLength of 32.
  switch (size) {
    case 28:
    case 224:
      initial = kInitial224;
      context->digestLength = 28;
      break;
    case 32:
    case 256:
      initial = kInitial256;
      context->digestLength = 32;
      break;
    default:
      // Any other size zeroes the whole context, digestLength included, and returns false.
      wipeMemory(context, sizeof(*context));
      return false;
  }
  context->byteCount = 0;
  memcpy(context->hash, initial, sizeof(context->hash));
  memset(context->block, 0, sizeof(context->block));
  return true;
}

void sha256Update(Sha256Context* context, const void* data, size_t length) {
  sha_blocks::update(context->hash, context->block, context->byteCount, data, length, compress);
}

void sha256Finish(Sha256Context* context, uint8_t* digest) {
  // The digest is digestLength / 4 words: 28 gives 7 words, and 32 gives 8.
  sha_blocks::finish(context->hash, context->block, context->byteCount, context->digestLength / 4,
                     digest, compress);
  // Keeps digestLength across the wipe, so the zeroed context still records its digest size;
  // everything else must be restarted.
  const int32_t digestLength = context->digestLength;
  wipeMemory(context, sizeof(*context));
  context->digestLength = digestLength;
}

}  // namespace crypto

// SHA-1 as in FIPS 180-4: the digest state and its three steps. Plain data,
// no allocation; one state per digest in progress, one thread at a time.
#ifndef CRYPTO_SHA1_H
#define CRYPTO_SHA1_H

#include <cstddef>
#include <cstdint>

namespace crypto {

struct Sha1Context {
  static constexpr size_t kDigestSize = 20;

  uint64_t byteCount;
  uint32_t hash[5];
  uint8_t block[64];
};

void sha1Start(Sha1Context* context);
void sha1Update(Sha1Context* context, const void* data, size_t length);
// Writes the 20-byte digest; start again before reusing the state.
void sha1Finish(Sha1Context* context, uint8_t* digest);

}  // namespace crypto

#endif  // CRYPTO_SHA1_H

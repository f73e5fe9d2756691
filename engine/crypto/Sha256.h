// SHA-224 and SHA-256 as in FIPS 180-4: the digest state (which records the
// digest length it was started for) and its three steps. Plain data, no
// allocation; one state per digest in progress, one thread at a time.
#ifndef CRYPTO_SHA256_H
#define CRYPTO_SHA256_H

#include <cstddef>
#include <cstdint>

namespace crypto {

struct Sha256Context {
  uint64_t byteCount;
  uint32_t hash[8];
  uint8_t block[64];
  int32_t digestLength;  // 28 or 32
};

// Starts a digest of `size` bytes (28 or 32) or bits (224 or 256); returns
// false, leaving the state unusable, for any other size.
bool sha256Start(Sha256Context* context, int size);
void sha256Update(Sha256Context* context, const void* data, size_t length);
// Writes context->digestLength bytes; start again before reusing the state.
void sha256Finish(Sha256Context* context, uint8_t* digest);

}  // namespace crypto

#endif  // CRYPTO_SHA256_H

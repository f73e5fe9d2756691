// A SHA digest in progress: SHA-1 (160 bits), SHA-224 or SHA-256, chosen at
// construction. The RA2 key exchange derives its session keys and key
// hashes with it. It owns its state, wipes it when done, and may be reset
// and reused. One thread at a time.
#ifndef CRYPTO_SHA_H
#define CRYPTO_SHA_H

#include <cstddef>
#include <cstdint>

#include "crypto/Sha1.h"
#include "crypto/Sha256.h"

namespace crypto {

class WipedBytes;

class Sha {
 public:
  // digestBits must be 160, 224 or 256; anything else is a fatal check.
  explicit Sha(int digestBits);
  ~Sha();
  Sha(const Sha&) = delete;
  Sha& operator=(const Sha&) = delete;

  int digestBits() const { return digestBits_; }

  // Starts a new digest, dropping what was added.
  void reset();

  // Adds `length` bytes.
  void update(const void* bytes, size_t length);

  // Makes `output` exactly digestBits / 8 bytes long, writes the digest into
  // it and starts a new digest.
  void final(WipedBytes& output);

 private:
  union Context {
    Sha1Context sha1;
    Sha256Context sha2;
  };

  Context context_;
  const int digestBits_;
};

}  // namespace crypto

#endif  // CRYPTO_SHA_H

// The digest of an RSA public key that the embedding connection shows as a
// server or client signature: SHA-1 of the key's public key form, with the
// short text of DigestResult.h.
#ifndef CRYPTO_KEYDIGEST_H
#define CRYPTO_KEYDIGEST_H

#include "crypto/DigestResult.h"

namespace crypto {

class RsaKey;

// Digest of the public key form of `key`, which must hold a key (fatal
// check otherwise).
DigestResult keyDigest(const RsaKey& key);

}  // namespace crypto

#endif  // CRYPTO_KEYDIGEST_H

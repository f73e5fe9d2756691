// crypto::RsaPublicKey: an RSA public key (modulus and public exponent), as
// the server presents it in the RA2 key exchange or as the public half of a
// local key pair. Encryption under it seeds the random pool first. Owned and
// used by one thread at a time.
#ifndef CRYPTO_RSAPUBLICKEY_H
#define CRYPTO_RSAPUBLICKEY_H

#include "crypto/RsaKey.h"

namespace crypto {

class RsaPublicKey : public RsaKey {
 public:
  RsaPublicKey() = default;
  // Duplicates the key's numbers.
  RsaPublicKey(const RsaPublicKey& other) : RsaKey(other) {}

  // Writes the U16 key size and the PKCS#1 v1.5 encryption of `length`
  // bytes (at most the key size less 11); `out` is not flushed. Throws
  // RsaException "RSA encrypt/sign error: %s".
  void encrypt(rdr::OutStream& out, const void* data, size_t length) const {
    RsaKey::encrypt(out, data, length, Operation::kPublicEncrypt);
  }

  // Resumable read of a block made with the private key (RsaPrivateKey::
  // sign), recovering the data into `output`; false while incomplete.
  bool verify(rdr::InStream& in, WipedBytes& output) {
    return RsaKey::decrypt(in, output, Operation::kPublicDecrypt);
  }
};

}  // namespace crypto

#endif  // CRYPTO_RSAPUBLICKEY_H

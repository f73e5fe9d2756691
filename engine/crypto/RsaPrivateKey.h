// crypto::RsaPrivateKey: an RSA key pair. The RA2 key exchange decrypts the
// server's nonce with it; the embedding connection generates it, stores it
// in the private key form and reads it back as the local key.
//
// Private key form: the public key form (see RsaKey.h), then the private
// exponent in L bytes and p, q, d mod (p-1), d mod (q-1) and q^-1 mod p in
// H = ceil(ceil(N/2)/8) bytes each; 1412 bytes for a 2048-bit key.
//
// The private numbers are secret: while a key is read they are kept in
// wiping storage, and the library key is freed by clear() and the
// destructor. Owned and used by one thread at a time; generation may run on
// any thread.
#ifndef CRYPTO_RSAPRIVATEKEY_H
#define CRYPTO_RSAPRIVATEKEY_H

#include "crypto/RsaKey.h"
#include "crypto/RsaPublicKey.h"

namespace crypto {

// Stored key bytes that do not hold one whole private key.
class CorruptKeyException : public plat::Exception {
 public:
  CorruptKeyException()
      : plat::Exception(
            "The RSA keys that were supplied by the viewer application appear to be corrupt") {}
};

class RsaPrivateKey : public RsaKey {
 public:
  RsaPrivateKey() = default;
  // Duplicates every number of the key.
  RsaPrivateKey(const RsaPrivateKey& other) : RsaKey(other) {}

  // Writes the U16 key size and the PKCS#1 v1.5 private-key operation on
  // `length` bytes (a signature without a digest, which the public key
  // recovers with verify); `out` is not flushed. Throws RsaException "RSA
  // encrypt/sign error: %s".
  void sign(rdr::OutStream& out, const void* data, size_t length) const {
    RsaKey::encrypt(out, data, length, Operation::kPrivateEncrypt);
  }

  // Resumable read and PKCS#1 v1.5 decryption of one block into `output`;
  // false while the block is incomplete. Throws RsaException "RSA
  // decrypt/check error: bad length %d (should be %d)" or "RSA
  // decrypt/check error: %s".
  bool decrypt(rdr::InStream& in, WipedBytes& output) {
    return RsaKey::decrypt(in, output, Operation::kPrivateDecrypt);
  }

  // Writes the private key form; a key object without a key pair is a
  // fatal check. Mark a memory stream that receives it with setWipe(true).
  void writePrivateKey(rdr::OutStream& out) const;

  // Resumable read of the private key form; true once all eight numbers are
  // read (the next call then reads a new key). Errors as readPublicKey.
  bool readPrivateKey(rdr::InStream& in);

  // Reads a stored key: the private key form at the start of `length`
  // bytes. Throws CorruptKeyException, leaving the key empty, when the bytes
  // end before the key is whole or do not hold a usable key.
  void readStoredKey(const void* data, size_t length);

  // Generates a key of `bits` bits with public exponent 65537 (the only
  // exponent choice, 0), then checks it against its own public half. Throws
  // RsaException "Failed to generate key", "Unsupported RSA key length"
  // above 16384 bits (longer keys could not be read back), or "RSA keys do
  // not match".
  void generate(int bits, int exponentChoice = 0);

  // Encrypts 48 random bytes with `publicKey` and decrypts them with this
  // key; throws RsaException "RSA keys do not match" unless they come back.
  void checkKeysMatch(const RsaPublicKey& publicKey);
  // The same against this key's own public half.
  void checkKeysMatch();
};

}  // namespace crypto

#endif  // CRYPTO_RSAPRIVATEKEY_H

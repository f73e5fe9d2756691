// crypto::RsaKey: the shared part of the RSA key wrappers over the
// cryptography library's EVP_PKEY: the public key form, its resumable
// reading, and PKCS#1 v1.5 operations framed as a U16 length and a block.
//
// Public key form (the RA2 wire form; integers big-endian):
//   U32 N (bits of the modulus), modulus and public exponent in
//   L = ceil(N/8) bytes each, left-filled with zero bytes.
// Encrypted block form: U16 size (the key size in bytes), then the block.
//
// Reading is resumable: a key or block that arrives in pieces is collected
// inside the key object across calls, so a handshake never waits for a
// whole key. A peer's announced length must lie in 512..16384 bits; it is
// checked before anything is allocated.
//
// A key object owns its library key and is used by one thread at a time;
// the library itself may be used from several threads at once.
#ifndef CRYPTO_RSAKEY_H
#define CRYPTO_RSAKEY_H

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/RsaException.h"
#include "crypto/WipedBytes.h"
#include "rdr/ByteReader.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

class RsaKey {
 public:
  // Bounds of an announced modulus length, in bits.
  static constexpr uint32_t kMinKeyBits = 512;
  static constexpr uint32_t kMaxKeyBits = 16384;

  RsaKey();
  RsaKey& operator=(const RsaKey&) = delete;
  virtual ~RsaKey();

  // Bits of the modulus; 0 when there is no key.
  int getKeyLength() const;
  // The key size in bytes (the length of every block); 0 when there is none.
  int getKeySize() const;
  bool hasKey() const { return pkey_ != nullptr; }

  // Frees the library key and any read in progress.
  void clear();

  // Makes this key the public half of `from` (which must hold a key).
  void copyPublicKey(const RsaKey& from);

  // Writes the public key form with N = the modulus's significant bits.
  // Throws BigNumOverflow "bigNumWriteF overflow" for a number longer than
  // L bytes; a key object without a key is a fatal check.
  void writePublicKey(rdr::OutStream& out) const;

  // Resumable read of the public key form; true once the key is complete.
  // A length outside 512..16384 bits throws RsaException "Unsupported RSA
  // key length". After completion it keeps returning true until the key is
  // cleared (use tryReadPublicKey to read one key after another).
  bool readPublicKey(rdr::InStream& in);

  // readPublicKey, and on completion forgets the read, so the next call
  // reads a new key.
  bool tryReadPublicKey(rdr::InStream& in);

  // Feeds 2048 bytes from the platform random source into the library's
  // random pool (RAND_seed) and erases them.
  static void seedRandom();

 protected:
  enum class Operation { kPublicEncrypt, kPublicDecrypt, kPrivateEncrypt, kPrivateDecrypt };

  // Duplicates the library key of `other` (no read in progress is copied).
  RsaKey(const RsaKey& other);

  // Seeds the random pool, runs `op` over `length` bytes into a block of
  // the key size and writes the U16 size and the block; `out` is not
  // flushed. Throws RsaException "RSA encrypt/sign error: %s".
  void encrypt(rdr::OutStream& out, const void* data, size_t length, Operation op) const;

  // Resumable read of one block, run through `op` into `output`; false while
  // the block is incomplete. Throws RsaException "RSA decrypt/check error:
  // bad length %d (should be %d)" and "RSA decrypt/check error: %s".
  bool decrypt(rdr::InStream& in, WipedBytes& output, Operation op);

  // Numbers of a key being read, in the order of the key forms: modulus,
  // public exponent, private exponent, p, q, d mod (p-1), d mod (q-1),
  // q^-1 mod p.
  static constexpr int kNumbers = 8;

  // Reads the header (when no read is in progress) and the first `count`
  // numbers; true when all of them are set.
  bool readNumbers(rdr::InStream& in, int count);
  // Replaces the library key with one built from the first `count` numbers
  // (2: public, 8: key pair) and frees them.
  void buildKey(int count);
  void freeNumbers();

  EVP_PKEY* pkey_ = nullptr;
  // Announced bits of the key being read; 0 when no read is in progress.
  int bits_ = 0;
  // Collects a number or block across calls; replaced when a read is
  // abandoned.
  std::unique_ptr<rdr::ByteReader> reader_;
  BIGNUM* numbers_[kNumbers] = {};
  // Where split fields are collected; wiped.
  WipedBytes scratch_;
};

}  // namespace crypto

#endif  // CRYPTO_RSAKEY_H

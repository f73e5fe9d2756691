/*
 * Adds key-pair operations to RsaKey: writing and reading the private form through the shared
 * readNumbers and buildKey with all eight numbers, loading stored key bytes, and generating a key.
 * It also checks a pair by sending random bytes through public encryption and back through private
 * decryption.
 */
#include "crypto/RsaPrivateKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "crypto/BigNum.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/RandomStream.h"

namespace crypto {

namespace {

constexpr size_t kCheckBytes = 48;

const char* const kPrivateParams[] = {
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,
    OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// Wipes and frees its number on every exit, including the throw below.
struct SecretNumber {
  ~SecretNumber() { BN_clear_free(number); }
  BIGNUM* number = nullptr;
};

}  // namespace

void RsaPrivateKey::writePrivateKey(rdr::OutStream& out) const {
  PLAT_ASSERT(pkey_ != nullptr);
  SecretNumber numbers[6];
  for (int i = 0; i < 6; ++i) {
    // A public-only key has no private exponent, so the fetch fails for it.
    if (!EVP_PKEY_get_bn_param(pkey_, kPrivateParams[i], &numbers[i].number)) {
      ERR_clear_error();
      throw RsaException("RSA key error: not a key pair");
    }
  }
  writePublicKey(out);
  const size_t bits = static_cast<size_t>(getKeyLength());
  const size_t len = (bits + 7) / 8;
  const size_t halfLen = ((bits + 1) / 2 + 7) / 8;
  for (int i = 0; i < 6; ++i) bigNumWriteF(out, numbers[i].number, i == 0 ? len : halfLen);
}

bool RsaPrivateKey::readPrivateKey(rdr::InStream& in) {
  if (!readNumbers(in, kNumbers)) return false;
  buildKey(kNumbers);
  // bits_ is reset after building, so the next call starts a new key at its header instead of
  // skipping fields.
  bits_ = 0;
  return true;
}

void RsaPrivateKey::readStoredKey(const void* data, size_t length) {
  clear();
  bool complete = false;
  try {
    rdr::MemInStream in(data, length);
    complete = readPrivateKey(in);
  } catch (plat::Exception&) {
    // Running off the end of the bytes, an unsupported length or numbers
    // the library refuses: all mean the stored bytes are not a key.
  }
  // A read that stopped for want of bytes returns false rather than throwing, so both failures
  // land here.
  if (!complete) {
    clear();
    throw CorruptKeyException();
  }
}

void RsaPrivateKey::generate(int bits, int exponentChoice) {
  // The length is checked before generating, so a key too long to be read back is never made.
  if (bits > static_cast<int>(kMaxKeyBits)) throw RsaException("Unsupported RSA key length");
  if (exponentChoice != 0 || bits <= 0) throw RsaException("Failed to generate key");
  seedRandom();
  clear();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  BIGNUM* exponent = BN_new();
  EVP_PKEY* pkey = nullptr;
  const bool ok =
      ctx != nullptr && exponent != nullptr && BN_set_word(exponent, RSA_F4) == 1 &&
      EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1 && EVP_PKEY_generate(ctx, &pkey) == 1;
  BN_free(exponent);
  EVP_PKEY_CTX_free(ctx);
  if (!ok || pkey == nullptr) {
    EVP_PKEY_free(pkey);
    ERR_clear_error();
    throw RsaException("Failed to generate key");
  }
  pkey_ = pkey;
  checkKeysMatch();
}

void RsaPrivateKey::checkKeysMatch(const RsaPublicKey& publicKey) {
  WipedBytes sent(kCheckBytes);
  {
    rdr::RandomStream random;
    random.readBytesInto(sent.data(), sent.length());
  }
  rdr::MemOutStream block;
  publicKey.encrypt(block, sent.data(), sent.length());
  WipedBytes received;
  try {
    rdr::MemInStream in(block.data(), static_cast<size_t>(block.length()));
    // A false return counts as a mismatch, as does a decryption error; other exceptions pass
    // through.
    if (!decrypt(in, received)) received.clear();
  } catch (RsaException&) {
    received.clear();
  }
  if (received != sent) throw RsaException("RSA keys do not match");
}

void RsaPrivateKey::checkKeysMatch() {
  RsaPublicKey publicHalf;
  publicHalf.copyPublicKey(*this);
  checkKeysMatch(publicHalf);
}

}  // namespace crypto

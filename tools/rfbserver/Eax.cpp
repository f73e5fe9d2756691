/*
 * Implements AES-EAX from two library primitives, CMAC (EVP_MAC) and AES-CTR (EVP_CIPHER), both
 * fetched once in the constructor alongside a private copy of the key. Each omac or ctr call
 * builds a fresh library context and frees it on return, so const methods share only the fetched
 * algorithms and the key. seal derives the counter N as the CMAC of the nonce, encrypts with it,
 * then combines N with the CMACs of header and ciphertext into the tag. open computes that tag
 * over the still-encrypted data first and decrypts only after the comparison passes.
 */
#include "rfbserver/Eax.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace rfbserver {

namespace {

struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Every library failure reaches the caller as one std::runtime_error prefixed "EAX: ".
[[noreturn]] void libraryFailure(const char* what) {
  throw std::runtime_error(std::string("EAX: ") + what + " failed");
}

}  // namespace

Eax::Eax(const uint8_t* key, size_t keyLength) : keyLength_(keyLength) {
  if (keyLength != 16 && keyLength != 32)
    throw std::invalid_argument("EAX key must be 16 or 32 bytes");
  // key_ always has room for 32 bytes; only the first keyLength_ are ever passed to the library.
  std::memcpy(key_, key, keyLength);
  mac_ = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  ctr_ = EVP_CIPHER_fetch(nullptr, keyLength == 16 ? "AES-128-CTR" : "AES-256-CTR", nullptr);
  // The constructor throws here, so the destructor will not run: the fetched algorithms are freed
  // and the key wiped by hand.
  if (mac_ == nullptr || ctr_ == nullptr) {
    EVP_MAC_free(mac_);
    EVP_CIPHER_free(ctr_);
    OPENSSL_cleanse(key_, sizeof key_);
    libraryFailure("fetching CMAC or AES-CTR");
  }
}

Eax::~Eax() {
  OPENSSL_cleanse(key_, sizeof key_);
  EVP_MAC_free(mac_);
  EVP_CIPHER_free(ctr_);
}

void Eax::omac(uint8_t t, const uint8_t* data, size_t length, uint8_t* out) const {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac_));
  if (!ctx) libraryFailure("CMAC context");
  // The parameter constructor takes a writable char*, so the cipher name is copied into a local
  // buffer large enough for either name.
  char cipher[16];
  std::strcpy(cipher, keyLength_ == 16 ? "AES-128-CBC" : "AES-256-CBC");
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                               OSSL_PARAM_END};
  uint8_t tweak[16] = {};
  tweak[15] = t;
  size_t outLength = 0;
  // An empty data block skips the second update, so the CMAC then covers the tweak block alone.
  if (EVP_MAC_init(ctx.get(), key_, keyLength_, params) != 1 ||
      EVP_MAC_update(ctx.get(), tweak, sizeof tweak) != 1 ||
      (length > 0 && EVP_MAC_update(ctx.get(), data, length) != 1) ||
      EVP_MAC_final(ctx.get(), out, &outLength, 16) != 1 || outLength != 16)
    libraryFailure("CMAC");
}

void Eax::ctr(const uint8_t* iv, uint8_t* data, size_t length) const {
  if (length == 0) return;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), ctr_, key_, iv, nullptr) != 1)
    libraryFailure("AES-CTR set-up");
  // The library counts in int; feed it pieces it can take.
  while (length > 0) {
    // Pieces of at most 2^30 bytes fit an int; for example, 3 GiB goes through in three pieces of
    // 2^30 bytes.
    const int piece = static_cast<int>(std::min<size_t>(length, 1u << 30));
    int outLength = 0;
    // CTR is a stream mode, so every piece must come back at exactly its own length; any other
    // count counts as a failure.
    if (EVP_EncryptUpdate(ctx.get(), data, &outLength, data, piece) != 1 || outLength != piece)
      libraryFailure("AES-CTR");
    data += piece;
    length -= static_cast<size_t>(piece);
  }
}

void Eax::tagFor(const uint8_t* nonce, size_t nonceLength, const uint8_t* header,
                 size_t headerLength, const uint8_t* cipher, size_t length, uint8_t* tag,
                 uint8_t* counter) const {
  uint8_t h[16], c[16];
  // counter receives N, which the caller uses as the CTR IV.
  omac(0, nonce, nonceLength, counter);
  omac(1, header, headerLength, h);
  omac(2, cipher, length, c);
  // The tag is N xor H xor C, all 16 bytes.
  for (int i = 0; i < 16; ++i) tag[i] = counter[i] ^ h[i] ^ c[i];
}

void Eax::seal(const uint8_t* nonce, size_t nonceLength, const uint8_t* header, size_t headerLength,
               uint8_t* data, size_t length, uint8_t* tag) const {
  uint8_t counter[16];
  // N is needed before encryption, while the tag must cover the ciphertext, so N is computed here
  // and again inside tagFor.
  omac(0, nonce, nonceLength, counter);
  ctr(counter, data, length);
  tagFor(nonce, nonceLength, header, headerLength, data, length, tag, counter);
}

bool Eax::open(const uint8_t* nonce, size_t nonceLength, const uint8_t* header, size_t headerLength,
               uint8_t* data, size_t length, const uint8_t* tag) const {
  uint8_t counter[16], expected[16];
  // The tag is computed over the ciphertext as received; counter comes back holding N for the
  // decryption below.
  tagFor(nonce, nonceLength, header, headerLength, data, length, expected, counter);
  if (CRYPTO_memcmp(expected, tag, kTagSize) != 0) return false;
  ctr(counter, data, length);
  return true;
}

}  // namespace rfbserver

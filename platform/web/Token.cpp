/*
 * Makes the secret from 32 bytes of OpenSSL randomness written as lower-case hex, and compares
 * candidates with CRYPTO_memcmp.
 */
#include "web/Token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace web {

Token Token::generate() {
  unsigned char bytes[kBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("web bridge: no random bytes for the token");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kBytes);
  for (unsigned char b : bytes) {
    // High nibble first, so the byte 0x3a gives "3a".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  // Wipes the raw bytes from the stack once the hex copy exists.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return Token(std::move(hex));
}

bool Token::matches(std::string_view candidate) const {
  // The length is no secret (always 64), so only equal lengths are compared.
  if (candidate.size() != hex_.size() || hex_.empty()) return false;
  return CRYPTO_memcmp(candidate.data(), hex_.data(), hex_.size()) == 0;
}

}  // namespace web

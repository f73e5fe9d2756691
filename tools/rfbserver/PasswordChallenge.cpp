/*
 * Computes the DES response to a 16-byte password challenge and compares it with what a client
 * sent. The challenge comes from OpenSSL's random generator. The key is made from the password's
 * first 8 bytes, with the bits of each byte reversed. The two 8-byte halves are then encrypted
 * separately in ECB mode. Key material is wiped from the stack before returning.
 */
#include "rfbserver/PasswordChallenge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

// The single-DES calls are deprecated in OpenSSL 3 but are exactly what the
// challenge needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace rfbserver {

Challenge PasswordChallenge::randomChallenge() {
  Challenge c{};
  if (RAND_bytes(c.data(), static_cast<int>(c.size())) != 1)
    throw std::runtime_error("no random bytes for the challenge");
  return c;
}

Challenge PasswordChallenge::expectedResponse(const Challenge& challenge, const Secret& password) {
  DES_cblock key;
  const std::string& text = password.reveal();
  for (size_t i = 0; i < 8; ++i) {
    // A shorter password is padded with zero bytes, and anything after byte 8 is ignored.
    uint8_t in = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    uint8_t out = 0;
    // Bit b goes to bit 7 - b; bit 7 falls off and the parity bit stays 0.
    for (int b = 0; b < 7; ++b)
      if (in & (1u << b)) out |= static_cast<uint8_t>(1u << (7 - b));
    // For example, 'a' (0x61, with bits 0, 5 and 6 set) becomes 0x86 (bits 7, 2 and 1).
    key[i] = out;
  }
  DES_key_schedule schedule;
  // The unchecked variant accepts a key without parity or weak-key checks, so every password gives
  // a key.
  DES_set_key_unchecked(&key, &schedule);
  Challenge response = challenge;
  for (size_t half = 0; half < 2; ++half) {
    DES_cblock block;
    for (int i = 0; i < 8; ++i) block[i] = response[half * 8 + i];
    DES_cblock encrypted;
    DES_ecb_encrypt(&block, &encrypted, &schedule, DES_ENCRYPT);
    for (int i = 0; i < 8; ++i) response[half * 8 + i] = encrypted[i];
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(&schedule, sizeof schedule);
  return response;
}

bool PasswordChallenge::matches(const Challenge& expected, const uint8_t* response) {
  // CRYPTO_memcmp's run time does not depend on where the bytes first differ.
  return CRYPTO_memcmp(expected.data(), response, expected.size()) == 0;
}

}  // namespace rfbserver

#pragma GCC diagnostic pop

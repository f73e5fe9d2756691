/*
 * Turns a server's public key into its identity text: serverIdentity hashes the raw bytes with
 * SHA-256 and writes "sha256:" followed by 64 lowercase hex digits, while serverIdentityOfHex
 * first parses hex text into bytes and then hands them to serverIdentity.
 */
#include "rfbclient/ServerIdentity.h"

#include <vector>

#include "crypto/Sha256.h"

namespace rfbclient {

std::string serverIdentity(const uint8_t* key, size_t length) {
  crypto::Sha256Context context;
  crypto::sha256Start(&context, 32);
  crypto::sha256Update(&context, key, length);
  uint8_t digest[32];
  crypto::sha256Finish(&context, digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string serverIdentityOfHex(const char* keyHex) {
  std::vector<uint8_t> key;
  // Each pass reads two characters into one byte, and an odd trailing character is dropped. A null
  // pointer or empty text leaves key empty, so the function returns "".
  for (const char* p = keyHex; p && p[0] && p[1]; p += 2) {
    auto nibble = [](char c) {
      return c >= '0' && c <= '9' ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    const int hi = nibble(p[0]), lo = nibble(p[1]);
    if (hi < 0 || lo < 0) return "";
    key.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  if (key.empty()) return "";
  return serverIdentity(key.data(), key.size());
}

}  // namespace rfbclient

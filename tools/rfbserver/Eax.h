// AES in EAX mode (counter-mode encryption with a CMAC over nonce, header
// and ciphertext), built from the library's AES-CTR and CMAC so that it
// shares no code with the client's own cipher.
//
// One Eax holds one key (16 bytes: AES-128, 32 bytes: AES-256) and can seal
// or open any number of messages; the key is wiped when it is destroyed.
// Not copyable. Used by one thread at a time.
#ifndef RFBSERVER_EAX_H
#define RFBSERVER_EAX_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rfbserver {

class Eax {
 public:
  static constexpr size_t kTagSize = 16;

  // Throws std::invalid_argument for a key that is not 16 or 32 bytes and
  // std::runtime_error when the library cannot provide the algorithms.
  Eax(const uint8_t* key, size_t keyLength);
  explicit Eax(const std::vector<uint8_t>& key) : Eax(key.data(), key.size()) {}
  ~Eax();
  Eax(const Eax&) = delete;
  Eax& operator=(const Eax&) = delete;

  // Encrypts data in place and writes the 16-byte tag.
  void seal(const uint8_t* nonce, size_t nonceLength, const uint8_t* header, size_t headerLength,
            uint8_t* data, size_t length, uint8_t* tag) const;
  // Checks the tag (in constant time) and, only when it matches, decrypts
  // data in place. Answers whether it matched; data is untouched otherwise.
  bool open(const uint8_t* nonce, size_t nonceLength, const uint8_t* header, size_t headerLength,
            uint8_t* data, size_t length, const uint8_t* tag) const;

 private:
  // CMAC of the 16-byte block holding tweak t (fifteen zeros, then t)
  // followed by data.
  void omac(uint8_t t, const uint8_t* data, size_t length, uint8_t* out) const;
  void ctr(const uint8_t* iv, uint8_t* data, size_t length) const;
  void tagFor(const uint8_t* nonce, size_t nonceLength, const uint8_t* header, size_t headerLength,
              const uint8_t* cipher, size_t length, uint8_t* tag, uint8_t* counter) const;

  uint8_t key_[32];
  const size_t keyLength_;
  EVP_MAC* mac_ = nullptr;
  EVP_CIPHER* ctr_ = nullptr;
};

}  // namespace rfbserver

#endif  // RFBSERVER_EAX_H

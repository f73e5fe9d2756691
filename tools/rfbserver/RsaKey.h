// An RSA key for the RA2 exchanges, over the library's EVP_PKEY: the
// server's identity (a key pair, generated or read from a PEM file) or a
// peer's public key read from the wire. PKCS#1 v1.5 padding throughout.
//
// Wire form of a public key (big-endian): U32 N, the modulus length in
// bits, then the modulus and the public exponent, each in ceil(N/8) bytes,
// left-filled with zero bytes.
//
// A key is immutable once made and may be shared between sessions and
// threads through shared_ptr. Failures of the library raise
// std::runtime_error.
#ifndef RFBSERVER_RSAKEY_H
#define RFBSERVER_RSAKEY_H

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rfbserver {

class RsaKey {
 public:
  // Bounds on an announced modulus length, checked before any allocation.
  static constexpr uint32_t kMinBits = 512;
  static constexpr uint32_t kMaxBits = 16384;

  // A new key pair with public exponent 65537.
  static std::shared_ptr<const RsaKey> generate(unsigned bits);
  // A key pair from PEM text or a PEM file (PKCS#1 or PKCS#8, unencrypted).
  static std::shared_ptr<const RsaKey> fromPem(const std::string& pem);
  static std::shared_ptr<const RsaKey> fromPemFile(const std::string& path);
  // A public key from its modulus and exponent (big-endian bytes).
  static std::shared_ptr<const RsaKey> fromPublic(const std::vector<uint8_t>& modulus,
                                                  const std::vector<uint8_t>& exponent);

  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  bool hasPrivate() const { return private_; }
  // Bits of the modulus, and the size of an encrypted block in bytes.
  int bits() const;
  size_t size() const;
  std::vector<uint8_t> modulus() const;   // minimal big-endian form
  std::vector<uint8_t> exponent() const;  // minimal big-endian form
  // The wire form with the exact bit count.
  std::vector<uint8_t> publicWire() const;
  // PEM text of the private key (for writing a key file the program reads).
  std::string privatePem() const;

  // Encrypts with the public key; the result is size() bytes.
  std::vector<uint8_t> encrypt(const uint8_t* data, size_t n) const;
  // Decrypts a size()-byte block with the private key; false when the
  // block does not decrypt.
  bool decrypt(const uint8_t* block, size_t n, std::vector<uint8_t>* out) const;

 private:
  RsaKey(EVP_PKEY* key, bool hasPrivate) : key_(key), private_(hasPrivate) {}
  std::vector<uint8_t> number(const char* name) const;

  EVP_PKEY* const key_;
  const bool private_;
};

// Big-endian bytes of a number, left-filled with zeros to width bytes.
// Throws std::invalid_argument when it does not fit.
std::vector<uint8_t> fitBigEndian(const std::vector<uint8_t>& number, size_t width);

}  // namespace rfbserver

#endif  // RFBSERVER_RSAKEY_H

// RSA keys for the tests, kept in the build's key folder (key generation is
// slow), and the key forms built independently with OpenSSL calls, so the
// code under test is checked against the forms rather than against itself.
// Linking this file also initialises the platform random source before any
// test runs.
#ifndef TESTS_ENGINE_CRYPTO_RSATESTKEYS_H
#define TESTS_ENGINE_CRYPTO_RSATESTKEYS_H

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

// An OpenSSL-generated key pair of `bits` bits (exponent 65537), one per
// size, owned by the cache.
EVP_PKEY* opensslKey(int bits);
// A second, different key of the same size.
EVP_PKEY* otherOpensslKey(int bits);

// The public key form: U32 bits, modulus and exponent in ceil(bits/8)
// bytes each. A nonzero `announcedBits` replaces the bits field and the
// field width (to build inexact or oversized headers).
Bytes opensslPublicForm(EVP_PKEY* key, uint32_t announcedBits = 0);
// The private key form of a key pair.
Bytes opensslPrivateForm(EVP_PKEY* key);
// A public key from modulus and exponent bytes.
EVP_PKEY* opensslPublicKeyFrom(const uint8_t* modulus, size_t modulusLength,
                               const uint8_t* exponent, size_t exponentLength);

// PKCS#1 v1.5 public encryption and private decryption with OpenSSL.
Bytes opensslEncrypt(EVP_PKEY* key, const Bytes& data);
// Empty when the block does not decrypt.
Bytes opensslDecrypt(EVP_PKEY* key, const uint8_t* block, size_t length);

}  // namespace cryptotest

#endif  // TESTS_ENGINE_CRYPTO_RSATESTKEYS_H

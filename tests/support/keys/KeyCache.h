// support::KeyCache: RSA private keys for tests, generated once per build
// folder instead of once per test process. A key is named ("qov-server-1",
// "session-client") and sized; the same name and size give the same key in
// every process of the build, different names give different keys. The
// folder is the build's "test-keys" unless QV_TEST_KEY_DIR names another.
// The keys protect nothing: they live only in the build folder. Safe from
// any thread and from processes running at once.
#ifndef SUPPORT_KEYS_KEYCACHE_H
#define SUPPORT_KEYS_KEYCACHE_H

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The folder the keys are kept in.
std::string testKeyDir();

// The PEM text (PKCS#8) of the key `name` of `bits` bits (exponent 65537)
// from `<dir>/<name>-<bits>.pem`. A missing file, or one that holds no RSA
// key of that size, is replaced by a new key (written whole to a temporary
// file, then renamed into place). When the folder cannot be used the key is
// generated for this call only: a test never fails because of the folder.
std::string cachedRsaPem(const std::string& name, int bits);
std::string cachedRsaPem(const std::string& dir, const std::string& name, int bits);

// The same key as an OpenSSL key pair; the caller frees it.
EVP_PKEY* cachedRsaKey(const std::string& name, int bits);
// The key pair in PEM text, or nullptr when the text holds no consistent
// RSA private key of `bits` bits.
EVP_PKEY* rsaKeyFromPem(const std::string& pem, int bits);

// The engine's public key form, built with OpenSSL calls: U32 bits, modulus
// and exponent in ceil(bits/8) bytes each. A nonzero `announcedBits`
// replaces the bits field and the field width.
std::vector<uint8_t> rsaPublicForm(EVP_PKEY* key, uint32_t announcedBits = 0);
// The engine's private key form: the public form, the private exponent in
// ceil(bits/8) bytes, then p, q, the two CRT exponents and the coefficient
// in ceil(ceil(bits/2)/8) bytes each.
std::vector<uint8_t> rsaPrivateForm(EVP_PKEY* key);
// The private key form of the cached key `name`.
std::vector<uint8_t> cachedRsaPrivateForm(const std::string& name, int bits);

}  // namespace support

#endif  // SUPPORT_KEYS_KEYCACHE_H

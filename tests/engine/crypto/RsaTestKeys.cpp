/*
 * Supplies RSA key pairs and independent OpenSSL operations for the crypto tests. A gtest global
 * environment, registered during static initialisation, calls Random::initialise before any test
 * runs. Keys are held per bit size in two separate maps that are never freed, so repeated calls
 * return the same EVP_PKEY pointer, which callers must not free. Form building is passed to
 * support helpers, while key import and PKCS#1 v1.5 encryption and decryption call OpenSSL's EVP
 * and parameter-builder APIs directly, with check turning a failed call into std::runtime_error.
 */
#include "RsaTestKeys.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <map>
#include <stdexcept>

#include "rdr/Random.h"
#include "support/keys/KeyCache.h"

namespace cryptotest {

namespace {

class RandomSourceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { rdr::impl::Random::initialise(); }
};

// gtest takes ownership of the environment, and registering it in a static initialiser ensures it
// exists before main runs the tests.
[[maybe_unused]] ::testing::Environment* const kRandomEnvironment =
    ::testing::AddGlobalTestEnvironment(new RandomSourceEnvironment);

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Keys come from the build's key folder: the same in every test process.
EVP_PKEY* cachedKey(std::map<int, EVP_PKEY*>& cache, const char* name, int bits) {
  // operator[] inserts nullptr for a new size, so only the first request for a size loads a key
  // and later requests reuse it.
  EVP_PKEY*& key = cache[bits];
  if (key == nullptr) key = support::cachedRsaKey(name, bits);
  return key;
}

}  // namespace

EVP_PKEY* opensslKey(int bits) {
  // Never destroyed: the keys stay reachable until the process ends.
  static auto* cache = new std::map<int, EVP_PKEY*>;
  return cachedKey(*cache, "crypto-key", bits);
}

EVP_PKEY* otherOpensslKey(int bits) {
  // Never destroyed: the keys stay reachable until the process ends.
  static auto* cache = new std::map<int, EVP_PKEY*>;
  return cachedKey(*cache, "crypto-other-key", bits);
}

Bytes opensslPublicForm(EVP_PKEY* key, uint32_t announcedBits) {
  return support::rsaPublicForm(key, announcedBits);
}

Bytes opensslPrivateForm(EVP_PKEY* key) { return support::rsaPrivateForm(key); }

EVP_PKEY* opensslPublicKeyFrom(const uint8_t* modulus, size_t modulusLength,
                               const uint8_t* exponent, size_t exponentLength) {
  // Big-endian bytes to BIGNUM; leading zero bytes do not change the value.
  BIGNUM* n = BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr);
  BIGNUM* e = BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  check(OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
            OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1,
        "push");
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  // Imports the modulus and exponent as a public-only key.
  check(EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1,
        "fromdata");
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  BN_free(n);
  BN_free(e);
  return key;
}

Bytes opensslEncrypt(EVP_PKEY* key, const Bytes& data) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  // Starts at the key size, for example 128 for 1024 bits, and is cut to the length OpenSSL
  // reports.
  size_t length = static_cast<size_t>(EVP_PKEY_get_size(key));
  Bytes out(length);
  check(EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(ctx, out.data(), &length, data.data(), data.size()) == 1,
        "encrypt");
  EVP_PKEY_CTX_free(ctx);
  out.resize(length);
  return out;
}

Bytes opensslDecrypt(EVP_PKEY* key, const uint8_t* block, size_t length) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  size_t outLength = static_cast<size_t>(EVP_PKEY_get_size(key));
  Bytes out(outLength);
  const bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_decrypt(ctx, out.data(), &outLength, block, length) == 1;
  EVP_PKEY_CTX_free(ctx);
  // A failed decryption gives an empty result rather than an exception, so the loopback server
  // carries on with an empty nonce.
  if (!ok) return Bytes();
  out.resize(outLength);
  return out;
}

}  // namespace cryptotest

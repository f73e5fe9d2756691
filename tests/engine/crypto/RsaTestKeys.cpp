#include "RsaTestKeys.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <map>
#include <stdexcept>

#include "rdr/Random.h"

namespace cryptotest {

namespace {

class RandomSourceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { rdr::impl::Random::initialise(); }
};

[[maybe_unused]] ::testing::Environment* const kRandomEnvironment =
    ::testing::AddGlobalTestEnvironment(new RandomSourceEnvironment);

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

EVP_PKEY* cachedKey(std::map<int, EVP_PKEY*>& cache, int bits) {
  EVP_PKEY*& key = cache[bits];
  if (key == nullptr) {
    key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    check(key != nullptr, "EVP_RSA_gen");
  }
  return key;
}

BIGNUM* number(EVP_PKEY* key, const char* name) {
  BIGNUM* n = nullptr;
  check(EVP_PKEY_get_bn_param(key, name, &n) == 1, name);
  return n;
}

void append(Bytes& out, EVP_PKEY* key, const char* name, size_t width) {
  BIGNUM* n = number(key, name);
  const size_t at = out.size();
  out.resize(at + width);
  check(BN_bn2binpad(n, out.data() + at, static_cast<int>(width)) == static_cast<int>(width),
        "BN_bn2binpad");
  BN_free(n);
}

void appendU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

EVP_PKEY* opensslKey(int bits) {
  // Never destroyed: the keys stay reachable until the process ends.
  static auto* cache = new std::map<int, EVP_PKEY*>;
  return cachedKey(*cache, bits);
}

EVP_PKEY* otherOpensslKey(int bits) {
  // Never destroyed: the keys stay reachable until the process ends.
  static auto* cache = new std::map<int, EVP_PKEY*>;
  return cachedKey(*cache, bits);
}

Bytes opensslPublicForm(EVP_PKEY* key, uint32_t announcedBits) {
  const uint32_t bits =
      announcedBits != 0 ? announcedBits : static_cast<uint32_t>(EVP_PKEY_get_bits(key));
  const size_t width = (bits + 7) / 8;
  Bytes out;
  appendU32(out, bits);
  append(out, key, OSSL_PKEY_PARAM_RSA_N, width);
  append(out, key, OSSL_PKEY_PARAM_RSA_E, width);
  return out;
}

Bytes opensslPrivateForm(EVP_PKEY* key) {
  const size_t bits = static_cast<size_t>(EVP_PKEY_get_bits(key));
  const size_t width = (bits + 7) / 8;
  const size_t half = ((bits + 1) / 2 + 7) / 8;
  Bytes out = opensslPublicForm(key);
  append(out, key, OSSL_PKEY_PARAM_RSA_D, width);
  append(out, key, OSSL_PKEY_PARAM_RSA_FACTOR1, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_FACTOR2, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_EXPONENT1, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_EXPONENT2, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half);
  return out;
}

EVP_PKEY* opensslPublicKeyFrom(const uint8_t* modulus, size_t modulusLength,
                               const uint8_t* exponent, size_t exponentLength) {
  BIGNUM* n = BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr);
  BIGNUM* e = BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  check(OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
            OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1,
        "push");
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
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
  if (!ok) return Bytes();
  out.resize(outLength);
  return out;
}

}  // namespace cryptotest

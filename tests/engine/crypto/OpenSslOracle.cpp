/*
 * Implements the reference helpers declared in the header: hex conversion, seeded random bytes,
 * one AES block in ECB mode, EAX built from OpenSSL's CMAC and CTR mode, and digests through EVP.
 * The EAX reference computes CMACs of the nonce, header and ciphertext, each after its own tweak
 * block, runs CTR from the nonce's CMAC, and XORs the three CMACs into the tag. Every OpenSSL
 * result goes through check, which throws so that a failure shows up as a test error. The AES path
 * fixture records the current path before each test and restores it afterwards.
 */
#include "OpenSslOracle.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>
#include <stdexcept>

namespace cryptotest {

namespace {

void check(int ok, const char* what) {
  // OpenSSL returns 1 on success, and anything else throws with the given text.
  if (ok != 1) throw std::runtime_error(what);
}

const EVP_CIPHER* ecbCipher(size_t keyBytes) {
  switch (keyBytes) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    // Any size other than 16 or 24 selects AES-256.
    default:
      return EVP_aes_256_ecb();
  }
}

const EVP_CIPHER* ctrCipher(size_t keyBytes) {
  switch (keyBytes) {
    case 16:
      return EVP_aes_128_ctr();
    case 24:
      return EVP_aes_192_ctr();
    default:
      return EVP_aes_256_ctr();
  }
}

// CMAC of the tweak block (15 zeros and `tweak`) followed by `data`.
Bytes cmacWithTweak(const Bytes& key, uint8_t tweak, const Bytes& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // CMAC is configured with the CBC cipher that matches the key size.
  const char* cipherName = key.size() == 16   ? "AES-128-CBC"
                           : key.size() == 24 ? "AES-192-CBC"
                                              : "AES-256-CBC";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipherName), 0),
      OSSL_PARAM_construct_end()};
  check(EVP_MAC_init(ctx, key.data(), key.size(), params), "CMAC init");
  uint8_t block[16] = {0};
  // The tweak block is 15 zero bytes and then the tweak: 0 for the nonce, 1 for the header and 2
  // for the ciphertext.
  block[15] = tweak;
  check(EVP_MAC_update(ctx, block, 16), "CMAC update");
  // Empty data is skipped, but the tweak block is still MACed, so an empty nonce or header still
  // gives a distinct value.
  if (!data.empty()) check(EVP_MAC_update(ctx, data.data(), data.size()), "CMAC update");
  Bytes out(16);
  size_t outLength = 0;
  check(EVP_MAC_final(ctx, out.data(), &outLength, out.size()), "CMAC final");
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

}  // namespace

Bytes fromHex(const std::string& hex) {
  Bytes out;
  // The string is read two digits at a time and a trailing odd digit is dropped, so "ab1" gives
  // {0xab}; std::stoi throws if a pair holds no hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string toHex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; i++) {
    // The high nibble is written first.
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// The same seed always gives the same bytes, which keeps failures reproducible.
Bytes randomBytes(uint32_t seed, size_t length) {
  std::mt19937 rng(seed);
  Bytes out(length);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes opensslAesBlock(const Bytes& key, const Bytes& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  check(EVP_EncryptInit_ex(ctx, ecbCipher(key.size()), nullptr, key.data(), nullptr), "init");
  // With padding off, the one 16-byte block comes out of EncryptUpdate and no final call is
  // needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(16);
  int n = 0;
  check(EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 16), "update");
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

Bytes opensslEaxSeal(const Bytes& key, const Bytes& nonce, const Bytes& header,
                     const Bytes& plaintext) {
  // The nonce's CMAC is the initial counter block for CTR mode.
  Bytes n = cmacWithTweak(key, 0, nonce);
  Bytes h = cmacWithTweak(key, 1, header);
  Bytes out(plaintext.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  check(EVP_EncryptInit_ex(ctx, ctrCipher(key.size()), nullptr, key.data(), n.data()), "init");
  int written = 0;
  // Empty plaintext skips the update, leaving out empty before the ciphertext CMAC.
  if (!plaintext.empty()) {
    check(EVP_EncryptUpdate(ctx, out.data(), &written, plaintext.data(),
                            static_cast<int>(plaintext.size())),
          "update");
  }
  EVP_CIPHER_CTX_free(ctx);
  Bytes c = cmacWithTweak(key, 2, out);
  // Each tag byte is the XOR of the nonce, header and ciphertext CMACs, appended after the
  // ciphertext.
  for (int i = 0; i < 16; i++) out.push_back(static_cast<uint8_t>(n[i] ^ h[i] ^ c[i]));
  return out;
}

Bytes opensslDigest(const char* name, const Bytes& data) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  // The output buffer takes its size from the digest.
  Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int n = 0;
  check(EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr), "digest");
  EVP_MD_free(md);
  return out;
}

void AesPathTest::SetUp() {
  saved_ = crypto::currentAesPath();
  // saved_ is set before the skip, so TearDown restores the original path even when the test is
  // skipped.
  if (GetParam() == crypto::AesPath::kHardware && !crypto::aesHardwareSupported())
    GTEST_SKIP() << "this CPU has no AES instructions";
  ASSERT_TRUE(crypto::setAesPath(GetParam()));
}

void AesPathTest::TearDown() {
  crypto::setAesPath(saved_);
}

std::string aesPathName(const ::testing::TestParamInfo<crypto::AesPath>& info) {
  // These names become the suffix of each instantiated test's name.
  return info.param == crypto::AesPath::kHardware ? "Hardware" : "Portable";
}

}  // namespace cryptotest

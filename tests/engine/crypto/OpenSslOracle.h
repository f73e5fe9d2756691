// Reference answers from OpenSSL for the crypto tests: AES blocks, EAX
// built from OpenSSL's CTR mode and CMAC (so a fault in our EAX cannot
// cancel out), and SHA digests. Also hex helpers and the AES path fixture.
#ifndef TESTS_ENGINE_CRYPTO_OPENSSLORACLE_H
#define TESTS_ENGINE_CRYPTO_OPENSSLORACLE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/AesEaxCipher.h"

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const Bytes& b) {
  return toHex(b.data(), b.size());
}
Bytes randomBytes(uint32_t seed, size_t length);

Bytes opensslAesBlock(const Bytes& key, const Bytes& block);
// Ciphertext followed by the 16-byte tag.
Bytes opensslEaxSeal(const Bytes& key, const Bytes& nonce, const Bytes& header,
                     const Bytes& plaintext);
// "SHA1", "SHA224" or "SHA256".
Bytes opensslDigest(const char* name, const Bytes& data);

// Runs each test once per AES implementation, skipping the hardware one on
// CPUs without it, and restores the default afterwards.
class AesPathTest : public ::testing::TestWithParam<crypto::AesPath> {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  crypto::AesPath saved_ = crypto::AesPath::kPortable;
};

std::string aesPathName(const ::testing::TestParamInfo<crypto::AesPath>& info);

}  // namespace cryptotest

#define INSTANTIATE_AES_PATHS(Fixture)                                                           \
  INSTANTIATE_TEST_SUITE_P(                                                                      \
      Paths, Fixture, ::testing::Values(crypto::AesPath::kPortable, crypto::AesPath::kHardware), \
      ::cryptotest::aesPathName)

#endif  // TESTS_ENGINE_CRYPTO_OPENSSLORACLE_H

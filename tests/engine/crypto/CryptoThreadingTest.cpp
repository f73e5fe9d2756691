// The library hooks: the entropy step feeds the pool platform bytes, RSA
// encryption and key generation seed it first, and a thread's library state
// is released. A recording random method stands in for the library's pool so
// the bytes it is given can be seen; the platform source is a fake with a
// counting pattern.
#include "crypto/CryptoThreading.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <numeric>
#include <thread>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPublicKey.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"
#include "support/irt/FakeRandom.h"

// The method hook is the library's way to watch its pool from outside.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using Bytes = std::vector<uint8_t>;

struct PoolRecord {
  std::vector<Bytes> added;
  std::vector<double> entropy;
  std::vector<Bytes> seeded;
};

PoolRecord* record = nullptr;

int recordSeed(const void* buf, int num) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  record->seeded.emplace_back(p, p + num);
  return 1;
}

int recordAdd(const void* buf, int num, double entropy) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  record->added.emplace_back(p, p + num);
  record->entropy.push_back(entropy);
  return 1;
}

// Random bytes still come from the library's own generator.
int serveBytes(unsigned char* buf, int num) {
  return EVP_RAND_generate(RAND_get0_public(nullptr), buf, static_cast<size_t>(num), 0, 0, nullptr,
                           0);
}

int ready() {
  return 1;
}

const RAND_METHOD kRecordingMethod = {recordSeed, serveBytes, nullptr,
                                      recordAdd,  serveBytes, ready};

Bytes counting(uint8_t from, size_t length) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

size_t total(const std::vector<size_t>& calls) {
  return std::accumulate(calls.begin(), calls.end(), size_t(0));
}

class CryptoHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    rdr::impl::Random::initialise();
    record = &pool_;
    ASSERT_EQ(1, RAND_set_rand_method(&kRecordingMethod));
  }
  void TearDown() override {
    RAND_set_rand_method(RAND_OpenSSL());
    record = nullptr;
  }

  PoolRecord pool_;
};

TEST_F(CryptoHooks, InitialisationAdds32PlatformBytesToThePool) {
  support::FakeRandom fake;
  crypto::initCryptoThreading();
  EXPECT_EQ(32u, total(fake.calls()));
  ASSERT_EQ(1u, pool_.added.size());
  EXPECT_EQ(counting(0, 32), pool_.added[0]);
  EXPECT_EQ(32.0, pool_.entropy[0]);
  crypto::shutdownCryptoThreading();
}

TEST_F(CryptoHooks, SeedingFeeds2048PlatformBytes) {
  support::FakeRandom fake;
  crypto::RsaKey::seedRandom();
  EXPECT_EQ(2048u, total(fake.calls()));
  ASSERT_EQ(1u, pool_.seeded.size());
  Bytes expected(2048);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(expected, pool_.seeded[0]);
}

TEST_F(CryptoHooks, EncryptionAndKeyGenerationSeedThePoolFirst) {
  crypto::RsaPrivateKey key;
  key.generate(512);
  // Once for the generation, once for the self-check's encryption.
  EXPECT_EQ(2u, pool_.seeded.size());
  crypto::RsaPublicKey publicHalf;
  publicHalf.copyPublicKey(key);
  rdr::MemOutStream out;
  const uint8_t data[16] = {};
  publicHalf.encrypt(out, data, sizeof(data));
  EXPECT_EQ(3u, pool_.seeded.size());
  for (const Bytes& seed : pool_.seeded) EXPECT_EQ(2048u, seed.size());
}

// Without the recording method: the library leaks a little at exit when
// a thread stops while a replaced method is installed.
TEST(CryptoThreadState, ReleasingAViewerThreadFreesItsErrorQueue) {
  unsigned long before = 0;
  unsigned long after = 1;
  std::thread viewer([&] {
    crypto::initThreadState();
    ERR_raise(ERR_LIB_USER, 1);
    before = ERR_peek_error();
    crypto::releaseThreadState();
    after = ERR_peek_error();
  });
  viewer.join();
  EXPECT_NE(0u, before);
  EXPECT_EQ(0u, after);
}

}  // namespace

#include "crypto/DigestResult.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>

#include "OpenSslOracle.h"

namespace {

TEST(DigestResultTest, AbcGivesSha1AndItsShortText) {
  const crypto::DigestResult d = crypto::digestBytes("abc", 3);
  ASSERT_EQ(d.digestLength, 20);
  EXPECT_EQ(cryptotest::toHex(d.digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_STREQ(d.text, "a9-99-3e-36-47-06-81-6a");
}

TEST(DigestResultTest, TextIsAlwaysEightLowerCasePairs) {
  const std::regex form("[0-9a-f]{2}(-[0-9a-f]{2}){7}");
  for (uint32_t n = 0; n < 100; n++) {
    const cryptotest::Bytes data = cryptotest::randomBytes(n, n * 7);
    const crypto::DigestResult d = crypto::digestBytes(data.data(), data.size());
    ASSERT_EQ(strlen(d.text), crypto::DigestResult::kTextLength);
    EXPECT_TRUE(std::regex_match(d.text, form)) << d.text;
    EXPECT_EQ(cryptotest::toHex(d.digest, 20),
              cryptotest::toHex(cryptotest::opensslDigest("SHA1", data)));
  }
}

TEST(DigestResultTest, FreeingAndMovingLeaveEmptyRecords) {
  crypto::DigestResult d = crypto::digestBytes(nullptr, 0);
  EXPECT_STREQ(d.text, "da-39-a3-ee-5e-6b-4b-0d");
  crypto::DigestResult moved = std::move(d);
  EXPECT_EQ(d.digest, nullptr);  // NOLINT: checking the moved-from state
  EXPECT_EQ(d.text, nullptr);
  EXPECT_EQ(moved.digestLength, 20);
  crypto::freeDigestBuffers(&moved);
  EXPECT_EQ(moved.digestLength, 0);
  EXPECT_EQ(moved.digest, nullptr);
  EXPECT_EQ(moved.text, nullptr);
  crypto::freeDigestBuffers(&moved);  // twice is harmless
}

}  // namespace

/*
 * Tests digestBytes, which gives a SHA-1 digest and a short text made from the first eight digest
 * bytes as lower-case hex pairs joined by dashes, checked against OpenSSL. It also checks that
 * moving and freeing leave the record's pointers null and the length zero.
 */
#include "crypto/DigestResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "OpenSslOracle.h"

namespace {

TEST(DigestResultTest, AbcGivesSha1AndItsShortText) {
  const crypto::DigestResult d = crypto::digestBytes("abc", 3);
  ASSERT_EQ(d.digestLength, 20);
  EXPECT_EQ(cryptotest::toHex(d.digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The text covers only the first 8 of the 20 digest bytes.
  EXPECT_STREQ(d.text, "a9-99-3e-36-47-06-81-6a");
}

// "xx-xx-xx-xx-xx-xx-xx-xx" with lower-case hexadecimal digits.
bool isShortDigestText(const char* text) {
  if (strlen(text) != crypto::DigestResult::kTextLength) return false;
  for (size_t i = 0; i < crypto::DigestResult::kTextLength; i++) {
    const char c = text[i];
    // Positions where i % 3 is 2 (2, 5, 8, and so on) must be dashes and all others lower-case hex
    // digits; eight pairs make 23 characters.
    const bool ok = i % 3 == 2 ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) return false;
  }
  return true;
}

TEST(DigestResultTest, TextIsAlwaysEightLowerCasePairs) {
  for (uint32_t n = 0; n < 100; n++) {
    // Input lengths run from 0 to 693 in steps of 7, each with its own seed.
    const cryptotest::Bytes data = cryptotest::randomBytes(n, n * 7);
    const crypto::DigestResult d = crypto::digestBytes(data.data(), data.size());
    EXPECT_TRUE(isShortDigestText(d.text)) << d.text;
    EXPECT_EQ(cryptotest::toHex(d.digest, 20),
              cryptotest::toHex(cryptotest::opensslDigest("SHA1", data)));
  }
}

TEST(DigestResultTest, FreeingAndMovingLeaveEmptyRecords) {
  // A null pointer with length 0 is accepted and digests the empty input.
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
  // A second free on a record already emptied must not fail.
  crypto::freeDigestBuffers(&moved);  // twice is harmless
}

}  // namespace

/*
 * Exercises crypto::WipedBytes, a byte buffer. Sized construction gives zeros, and construction
 * from a pointer and length copies the bytes. Resizing keeps the leading bytes and zeroes any new
 * ones. Copies are independent, a moved-from object is empty, equality compares length and bytes,
 * and clear() leaves a null data pointer. The last test checks that the free function wipeMemory
 * zeroes a plain array.
 */
#include "crypto/WipedBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

using crypto::WipedBytes;

TEST(WipedBytesTest, ConstructionGivesZerosOrACopy) {
  WipedBytes zeros(5);
  ASSERT_EQ(zeros.length(), 5u);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(zeros[i], 0);
  WipedBytes copy("abc", 3);
  EXPECT_EQ(copy.length(), 3u);
  EXPECT_EQ(memcmp(copy.data(), "abc", 3), 0);
  EXPECT_TRUE(WipedBytes().empty());
}

TEST(WipedBytesTest, ResizeKeepsBytesAndZeroesNewOnes) {
  WipedBytes b("abcdef", 6);
  b.resize(3);
  EXPECT_EQ(b.length(), 3u);
  EXPECT_EQ(memcmp(b.data(), "abc", 3), 0);
  b.resize(5);  // within the block: the dropped bytes must not come back
  EXPECT_EQ(memcmp(b.data(), "abc\0\0", 5), 0);
  // Growing to 100 goes past every earlier size, so the first 3 bytes must survive and bytes 3 to
  // 99 must all read zero.
  b.resize(100);
  EXPECT_EQ(b.length(), 100u);
  EXPECT_EQ(memcmp(b.data(), "abc", 3), 0);
  for (size_t i = 3; i < 100; i++) ASSERT_EQ(b[i], 0) << i;
}

TEST(WipedBytesTest, CopiesAndMovesAreIndependent) {
  WipedBytes a("secret", 6);
  WipedBytes b = a;
  b[0] = 'S';
  EXPECT_EQ(a[0], 's');
  WipedBytes c = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT: checking the moved-from state
  EXPECT_EQ(memcmp(c.data(), "secret", 6), 0);
  // Copy-assigning and then move-assigning a temporary both replace c's contents; length 1
  // afterwards shows the old 6 bytes are gone.
  c = b;
  EXPECT_TRUE(c == b);
  c = WipedBytes("x", 1);
  EXPECT_EQ(c.length(), 1u);
}

TEST(WipedBytesTest, EqualityNeedsSameLengthAndBytes) {
  EXPECT_TRUE(WipedBytes("ab", 2) == WipedBytes("ab", 2));
  EXPECT_TRUE(WipedBytes("ab", 2) != WipedBytes("ac", 2));
  EXPECT_TRUE(WipedBytes("ab", 2) != WipedBytes("abc", 3));
  EXPECT_TRUE(WipedBytes() == WipedBytes());
}

TEST(WipedBytesTest, ClearEmptiesAndWipeZeroes) {
  WipedBytes b("key", 3);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data(), nullptr);

  uint8_t block[32];
  memset(block, 0xff, sizeof(block));
  crypto::wipeMemory(block, sizeof(block));
  for (uint8_t byte : block) EXPECT_EQ(byte, 0);
}

}  // namespace

// The owning buffers: MBuf and WipedString.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/MBuf.h"
#include "plat/StringUtils.h"
#include "plat/WipedString.h"

namespace {

TEST(MBufTest, CopiesAreDeepAndSelfAssignmentIsHarmless) {
  const unsigned char bytes[] = {1, 2, 3};
  plat::MBuf<unsigned char> a(bytes, 3);
  plat::MBuf<unsigned char> b(a);
  ASSERT_EQ(b.length(), 3);
  EXPECT_NE(b.data(), a.data());
  EXPECT_EQ(memcmp(b.data(), bytes, 3), 0);
  // Self-assignment through a reference must not free the array before copying from it; the length
  // and last byte show the contents survived.
  plat::MBuf<unsigned char>& alias = b;
  b = alias;
  ASSERT_EQ(b.length(), 3);
  EXPECT_EQ(b.data()[2], 3);
  b.clear();
  EXPECT_EQ(b.length(), 0);
  EXPECT_EQ(b.data(), nullptr);
}

TEST(MBufTest, EmptyAssignmentLeavesNoArray) {
  plat::MBuf<unsigned char> m;
  m.assign(nullptr, 0);
  EXPECT_EQ(m.data(), nullptr);
  // A negative length counts as empty, giving length 0 and no array instead of an allocation.
  m.assign(reinterpret_cast<const unsigned char*>("x"), -4);
  EXPECT_EQ(m.length(), 0);
  EXPECT_EQ(m.data(), nullptr);
}

TEST(MBufTest, ReleaseHandsOverTheArray) {
  plat::MBuf<char> m("abc", 4);
  // release() hands over ownership: the caller must delete[] the array, and the MBuf is left
  // empty.
  char* raw = m.release();
  EXPECT_STREQ(raw, "abc");
  EXPECT_EQ(m.length(), 0);
  EXPECT_EQ(m.data(), nullptr);
  delete[] raw;
}

TEST(WipedStringTest, SizedConstructionIsZeroFilledOrNull) {
  plat::WipedString none;
  EXPECT_EQ(none.text(), nullptr);
  plat::WipedString sized(4);
  ASSERT_NE(sized.text(), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sized.text()[i], 0);
}

TEST(WipedStringTest, ReplaceAdoptsAndFreesTheOldText) {
  plat::WipedString s;
  s.replace(plat::duplicateString("secret"));
  EXPECT_STREQ(s.text(), "secret");
  s.replace(plat::duplicateString("other"));  // the old text is wiped and freed
  EXPECT_STREQ(s.text(), "other");
  // Adopting the pointer it already holds must keep the text, so replace must not wipe or free the
  // old text when it is the same pointer.
  s.replace(s.text());  // adopting its own text again keeps it
  EXPECT_STREQ(s.text(), "other");
  s.replace(nullptr);
  EXPECT_EQ(s.text(), nullptr);
}

}  // namespace

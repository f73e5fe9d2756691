#include "plat/Unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/Exception.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace unicode_test {

namespace {

std::string take(char* s) {
  std::string r = s;
  delete[] s;
  return r;
}

std::string encode(int cp) {
  char buf[8] = {};
  char* cursor = buf;
  plat::encodeUTF8(cp, &cursor);
  return std::string(buf, cursor);
}

TEST(UnicodeTest, EncodeUsesTheShortestForm) {
  struct Case {
    int cp;
    const char* bytes;
  } cases[] = {
      {0x41, "\x41"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xE9, "\xc3\xa9"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD800, "\xed\xa0\x80"},  // surrogates encode like other values
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.cp), c.bytes) << std::hex << c.cp;
  EXPECT_EQ(encode(0), std::string(1, '\0'));
}

TEST(UnicodeTest, EncodeOutOfRangeThrowsAndWritesNothing) {
  for (int cp : {0x110000, 0x7FFFFFFF, -1}) {
    char buf[8] = {};
    char* cursor = buf;
    try {
      plat::encodeUTF8(cp, &cursor);
      ADD_FAILURE() << cp;
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.what(), "Unicode out of range");
    }
    EXPECT_EQ(cursor, buf);
    EXPECT_EQ(buf[0], 0);
  }
}

TEST(UnicodeTest, Normalise) {
  struct Case {
    std::string in;  // without the terminating NUL
    bool ok;
    std::string out;  // text up to its NUL after a successful check
  } cases[] = {
      {"plain", true, "plain"},
      {"", true, ""},
      {"\xc1\x81", true, "A"},                         // overlong two-byte A
      {"x\xe0\x81\x81y", true, "xAy"},                 // overlong three-byte A
      {"\xf0\x80\x81\x81z", true, "Az"},               // overlong four-byte A
      {"\xe0\x83\xa9", true, "\xc3\xa9"},              // overlong e-acute
      {"\xc0\x80tail", true, ""},                      // overlong NUL ends the text
      {"ab\xc1\x81\xc3\xa9", true, "abA\xc3\xa9"},     // later bytes shift down
      {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
      {"\xef\xbf\xbd", true, "\xef\xbf\xbd"},          // U+FFFD
      {"\xef\xbb\xbf", true, "\xef\xbb\xbf"},          // U+FEFF
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},  // U+1F600
      {"\xed\xa0\x80", false, ""},                     // surrogate
      {"\xf0\x8d\xa0\x80", false, ""},                 // overlong surrogate
      {"\x80", false, ""},                             // lone continuation
      {"a\xbf", false, ""},
      {"\xc3", false, ""},  // C3 then NUL
      {"\xe2\x82", false, ""},
      {"\xe2\x82x", false, ""},
      {"\xf8\x88\x80\x80\x80", false, ""},  // five-byte lead
      {"\xff", false, ""},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    EXPECT_EQ(plat::normaliseUTF8(&buf[0]), c.ok) << testing::PrintToString(c.in);
    if (c.ok) {
      EXPECT_EQ(std::string(buf.c_str()), c.out) << testing::PrintToString(c.in);
    }
  }
  EXPECT_FALSE(plat::normaliseUTF8(nullptr));
}

TEST(UnicodeTest, NormaliseAboveLastCodePointThrows) {
  std::string buf = "\xf4\x90\x80\x80";  // U+110000
  try {
    plat::normaliseUTF8(&buf[0]);
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "Unicode out of range");
  }
}

TEST(UnicodeTest, Latin1ToUTF8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"abc", "abc"},
      {"\xe9", "\xc3\xa9"},
      {"caf\xe9\xff\x80", "caf\xc3\xa9\xc3\xbf\xc2\x80"},
      {std::string("ab\0cd", 5), "ab"},  // stops at an embedded NUL
      {"", ""},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    char* out = plat::latin1ToUTF8(c.in.data(), c.in.data() + c.in.size(), &end);
    EXPECT_EQ(end, out + c.out.size());
    EXPECT_EQ(take(out), c.out) << testing::PrintToString(c.in);
  }
  // A null end runs to the NUL; null begin and end are the empty input.
  EXPECT_EQ(take(plat::latin1ToUTF8("x\xe9", nullptr, nullptr)), "x\xc3\xa9");
  EXPECT_EQ(take(plat::latin1ToUTF8(nullptr, nullptr, nullptr)), "");
}

TEST(UnicodeTest, UTF8ToLatin1) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"abc", "abc"},
      {"\xc3\xa9", "\xe9"},
      {"\xe2\x82\xac", "?"},  // U+20AC is not in Latin-1
      {"x\xc3", "x?"},        // lone lead byte at the end
      {"\xe2\x82"
       "A",
       "?A"},                 // resumes at the byte that broke it
      {"\x80\x80z", "??z"},   // lone continuation bytes
      {"\xf8\x80z", "??z"},   // five-byte lead
      {"\xc1\x81", "A"},      // overlong forms are converted
      {"\xed\xa0\x80", "?"},  // a surrogate is above U+00FF
      {"\xf0\x9f\x98\x80!", "?!"},
      {std::string("a\0b", 3), "a"},  // U+0000 ends the conversion
      {std::string("a\xc0\x80"
                   "b",
                   4),
       "a"},  // so does its overlong form
      {"", ""},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    char* out = plat::utf8ToLatin1(c.in.data(), c.in.data() + c.in.size(), &end);
    EXPECT_EQ(end, out + c.out.size());
    EXPECT_EQ(take(out), c.out) << testing::PrintToString(c.in);
  }
}

TEST(UnicodeTest, UTF8ToLatin1WithoutEndStopsAtTheNul) {
  EXPECT_EQ(take(plat::utf8ToLatin1("\xc3\xa9\xc3", nullptr, nullptr)), "\xe9?");
  EXPECT_EQ(take(plat::utf8ToLatin1("\xe2\x82", nullptr, nullptr)), "?");
  EXPECT_EQ(take(plat::utf8ToLatin1(nullptr, nullptr, nullptr)), "");
}

TEST(UnicodeTest, SequenceLongerThanTheInputIsAFault) {
  // The input ends after C3 although A9 follows in memory.
  const char text[] = "\xc3\xa9";
  EXPECT_EQ(take(plat::utf8ToLatin1(text, text + 1, nullptr)), "?");
}

TEST(UnicodeTest, EveryLatin1CharacterRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  char* end = nullptr;
  char* utf8 = plat::latin1ToUTF8(all.data(), all.data() + all.size(), &end);
  EXPECT_EQ(end - utf8, 127 + 2 * 128);
  EXPECT_TRUE(plat::normaliseUTF8(utf8));  // already in shortest form
  char* back = plat::utf8ToLatin1(utf8, end, nullptr);
  EXPECT_EQ(std::string(back), all);
  delete[] utf8;
  delete[] back;
}

TEST(UnicodeTest, BufFormsStoreLengthAndReplaceOldContents) {
  plat::MBuf<char> out;
  out.assign("stale", 5);
  plat::latin1ToUTF8Buf(4, "a\xe9z!", &out);
  EXPECT_EQ(out.length(), 5);
  EXPECT_EQ(std::string(out.data()), "a\xc3\xa9z!");
  // The input may be the output buffer itself: it is freed only afterwards.
  plat::utf8ToLatin1Buf(out.length() - 1, out.data(), &out);
  EXPECT_EQ(out.length(), 3);
  EXPECT_EQ(std::string(out.data()), "a\xe9z");
  plat::utf8ToLatin1Buf(0, nullptr, &out);
  EXPECT_EQ(out.length(), 0);
  ASSERT_NE(out.data(), nullptr);
  EXPECT_STREQ(out.data(), "");
}

}  // namespace

}  // namespace unicode_test

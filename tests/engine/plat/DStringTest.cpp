/*
 * Tests plat::DString, a growable char buffer. A default DString holds no array and returns a null
 * c_str(). A size, reserve or append allocates, with capacity rounded to a power of two of at
 * least 8. Appends stop at a given length, a NUL or a null source; appendFormat retries when its
 * first attempt overflows. appendReplacing and replace substitute non-overlapping matches, wrap
 * breaks lines at spaces, and takeBuf hands out a new[] array.
 */
#include "plat/DString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies a handed-out array into a std::string and delete[]s it, so tests can compare by value
// without leaking.
std::string take(char* s) {
  std::string r = s;
  delete[] s;
  return r;
}

TEST(DStringTest, ReserveRoundsUpToPowersOfTwoFromEight) {
  struct Case {
    int n;
    int capacity;
  } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1000, 1024}};
  for (const Case& c : cases) {
    plat::DString d;
    d.reserve(c.n);
    EXPECT_EQ(d.capacity(), c.capacity) << c.n;
    EXPECT_STREQ(d.c_str(), "");
  }
}

TEST(DStringTest, ReserveKeepsTextAndNeverShrinks) {
  plat::DString d(4);
  d.append("hello");
  d.reserve(100);
  // 100 rounds up to 128, and the 5 existing characters must be carried into the new array.
  EXPECT_EQ(d.capacity(), 128);
  EXPECT_STREQ(d.c_str(), "hello");
  d.reserve(3);
  EXPECT_EQ(d.capacity(), 128);
}

TEST(DStringTest, ConstructorAlwaysAllocates) {
  plat::DString d(0);
  ASSERT_NE(d.c_str(), nullptr);
  EXPECT_EQ(d.capacity(), 8);
  plat::DString empty;
  EXPECT_EQ(empty.c_str(), nullptr);
  EXPECT_EQ(empty.length(), 0);
}

TEST(DStringTest, Append) {
  struct Case {
    const char* s;
    int len;
    const char* expected;
  } cases[] = {
      {"abcdef", 3, "xabc"}, {"abcdef", -1, "xabcdef"}, {"ab\0cd", 5, "xab"},
      {"abc", 0, "x"},       {nullptr, 4, "x"},
  };
  for (const Case& c : cases) {
    plat::DString d;
    d.append("x");
    d.append(c.s, c.len);
    EXPECT_STREQ(d.c_str(), c.expected);
  }
  plat::DString fresh;
  fresh.append(nullptr, 0);
  EXPECT_STREQ(fresh.c_str(), "");  // a buffer exists afterwards
}

TEST(DStringTest, AppendOfItsOwnTextSurvivesGrowth) {
  plat::DString d;
  // "abcdefg" plus its terminator fills all 8 bytes, so appending c_str() forces growth while the
  // source still points into the array being replaced.
  d.append("abcdefg");  // capacity 8, full
  d.append(d.c_str());
  EXPECT_STREQ(d.c_str(), "abcdefgabcdefg");
}

TEST(DStringTest, AppendChars) {
  plat::DString d;
  d.append("a");
  d.appendChars('-', 3);
  d.appendChars('x', 0);
  d.appendChars('x', -2);
  EXPECT_STREQ(d.c_str(), "a---");
}

TEST(DStringTest, FormattingLongerThanTheFormatTakesASecondAttempt) {
  const std::string arg(100, 'z');
  plat::DString d;
  d.appendFormat("%s", arg.c_str());
  EXPECT_EQ(d.c_str(), arg);
  // The 100 characters plus terminator need 101 bytes, which rounds up to 128.
  EXPECT_EQ(d.capacity(), 128);
}

TEST(DStringTest, FormattingAppendsAfterTheTextAndRestartsItsArguments) {
  plat::DString d;
  d.append("n=");
  // The first attempt overflows; the second must see the same arguments.
  d.appendFormat("%d %s %d", 7, std::string(40, 'q').c_str(), 9);
  EXPECT_EQ(std::string(d.c_str()), "n=7 " + std::string(40, 'q') + " 9");
  d.appendFormat("%s", "");
  // The empty format appends nothing: 2 + 2 + 40 + 2 counts "n=", "7 ", the q's and " 9".
  EXPECT_EQ(d.length(), 2 + 2 + 40 + 2);
}

TEST(DStringTest, AssignmentCopiesAndSelfAssignmentKeepsTheText) {
  plat::DString a;
  a.append("some text");
  plat::DString b;
  b.append("old");
  b = a;
  EXPECT_STREQ(b.c_str(), "some text");
  // Different pointers show b got its own array rather than sharing a's.
  EXPECT_NE(b.c_str(), a.c_str());
  EXPECT_EQ(b.capacity(), a.capacity());
  plat::DString& alias = a;
  a = alias;
  EXPECT_STREQ(a.c_str(), "some text");
  plat::DString empty;
  b = empty;
  // Assigning from an empty DString drops b's array rather than keeping an empty one.
  EXPECT_EQ(b.c_str(), nullptr);
  plat::DString copy(a);
  EXPECT_STREQ(copy.c_str(), "some text");
}

TEST(DStringTest, AppendReplacing) {
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},    {"aaa", "aa", "b", "ba"},  // no overlaps
      {"abab", "ab", "abab", "abababab"},                            // never rescans inserted text
      {"xyz", "q", "r", "xyz"},           {"", "a", "b", ""},
      {"%d", "%", "%%", "%%d"},           {"cut me", " me", "", "cut"},
  };
  // Each case starts from ">" to show the result is appended after existing text. The returned
  // reference must be d itself, so calls can be chained.
  for (const Case& c : cases) {
    plat::DString d;
    d.append(">");
    EXPECT_EQ(&d.appendReplacing(c.text, c.find, c.replacement), &d);
    EXPECT_EQ(std::string(d.c_str()), std::string(">") + c.expected) << c.text;
  }
}

TEST(DStringTest, ReplaceWorksOnItsOwnText) {
  plat::DString d;
  d.append("one two two");
  d.replace("two", "three");
  EXPECT_STREQ(d.c_str(), "one three three");
  plat::DString empty;
  empty.replace("a", "b");
  // replace on a DString with no array leaves it with none.
  EXPECT_EQ(empty.c_str(), nullptr);
}

// An empty search string fails the findLen check and ends the process, so this runs as a death
// test matching the assertion text.
TEST(DStringDeathTest, EmptyFindIsAFatalCheck) {
  EXPECT_DEATH(
      {
        plat::DString d;
        d.appendReplacing("abc", "", "x");
      },
      "Assertion 'findLen' failed at .*DString.cpp:[0-9]+");
}

TEST(DStringTest, Wrap) {
  struct Case {
    const char* text;
    int width;
    const char* expected;
  } cases[] = {
      {"the quick brown fox", 10, "the quick\nbrown fox"},
      {"aaa bbb", 7, "aaa\nbbb"},  // a line reaching the width breaks
      {"aaa bbb", 8, "aaa bbb"},
      {"averyverylongword x", 5, "averyverylongword\nx"},  // words are never split
      {"ab cd\nef gh", 6, "ab cd\nef gh"},                 // a line feed starts a new line
      {"ab cd ef gh", 6, "ab cd\nef gh"},
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    plat::DString d;
    d.append(c.text);
    d.wrap(c.width);
    EXPECT_STREQ(d.c_str(), c.expected) << c.text << " / " << c.width;
  }
}

TEST(DStringTest, TakeBufHandsOverAndEmpties) {
  plat::DString d;
  d.append("abc");
  EXPECT_EQ(take(d.takeBuf()), "abc");
  EXPECT_EQ(d.c_str(), nullptr);
  // Capacity drops to 0 along with the null c_str(), so the second takeBuf must return a fresh
  // empty array.
  EXPECT_EQ(d.capacity(), 0);
  EXPECT_EQ(take(d.takeBuf()), "");  // never null
}

}  // namespace

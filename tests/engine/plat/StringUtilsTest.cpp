/*
 * Checks the plat string helpers, which work on heap char arrays freed with delete[]. They cover
 * duplication with an optional length, prefix tests, ASCII case-insensitive comparison, in-place
 * case changes and trimming through a char** that return the address they were given, strict
 * integer parsing, splitting into two new strings, and inserting separators. Owned and take turn
 * results into std::string and free them, printing a null pointer as "<null>" so that null results
 * can be compared as text.
 */
#include "plat/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace string_utils_test {

namespace {

// Owns a heap string the way the plat functions expect (delete[]).
struct Owned {
  // Public so that helpers taking a char** can replace the buffer; the destructor frees whatever
  // pointer it holds at that point.
  char* s;
  explicit Owned(const char* text) : s(plat::duplicateString(text)) {}
  ~Owned() { delete[] s; }
  std::string str() const { return s ? s : "<null>"; }
};

// Frees the string after copying it. Mapping null to "<null>" tells a null result apart from an
// empty one.
std::string take(char* s) {
  std::string r = s ? s : "<null>";
  delete[] s;
  return r;
}

TEST(StringUtilsTest, DuplicateString) {
  // The length limits the copy: 2 gives "ab", while -1 or no length copies up to the NUL, and 0
  // gives an empty but non-null string.
  EXPECT_EQ(take(plat::duplicateString("abc", 2)), "ab");
  EXPECT_EQ(take(plat::duplicateString("abc", -1)), "abc");
  EXPECT_EQ(take(plat::duplicateString("abc")), "abc");
  EXPECT_EQ(take(plat::duplicateString("abc", 0)), "");
  // A null source yields null whatever the length.
  EXPECT_EQ(plat::duplicateString(nullptr, 3), nullptr);
  // Copies exactly `length` characters, embedded NULs included.
  char* copy = plat::duplicateString("a\0b", 3);
  // Four bytes are read: the three copied characters plus the NUL the copy appends.
  EXPECT_EQ(std::string(copy, 4), std::string("a\0b\0", 4));
  delete[] copy;
}

// An empty or null prefix always matches, even on a null text. A null text matches only an empty
// or null prefix, and the comparison is case-sensitive ("aB" fails).
TEST(StringUtilsTest, StartsWith) {
  struct Case {
    const char* text;
    const char* prefix;
    bool expected;
  } cases[] = {
      {"abc", "ab", true}, {"abc", "abc", true},  {"abc", "abcd", false},
      {"abc", "", true},   {"", "a", false},      {"abc", "aB", false},
      {"abc", "b", false}, {"", "", true},        {"abc", nullptr, true},
      {nullptr, "", true}, {nullptr, "a", false}, {nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::startsWith(c.text, c.prefix), c.expected)
        << (c.text ? c.text : "<null>") << " / " << (c.prefix ? c.prefix : "<null>");
  }
}

// Null equals only null, not "". Strings of different lengths never match, and bytes outside ASCII
// must be identical.
TEST(StringUtilsTest, EqualsIgnoringAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  } cases[] = {
      {"Shared", "shared", true}, {"LOG", "log", true},     {"abc", "abd", false},
      {"abc", "ab", false},       {"ab", "abc", false},     {"", "", true},
      {"\xc3\xa9", "\xc3\x89", false}, {nullptr, nullptr, true}, {"a", nullptr, false},
      {nullptr, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::equalsIgnoringAsciiCase(c.a, c.b), c.expected)
        << (c.a ? c.a : "<null>") << " / " << (c.b ? c.b : "<null>");
  }
}

// Only ASCII letters change. Digits, punctuation and the non-ASCII bytes stay as they are, and a
// null string stays null while its address is still returned.
TEST(StringUtilsTest, CaseChangesTouchOnlyLetters) {
  Owned s("Ab1-\xc3\xa9Z");
  EXPECT_EQ(plat::toLower(&s.s), &s.s);
  EXPECT_EQ(s.str(), "ab1-\xc3\xa9z");
  EXPECT_EQ(plat::toUpper(&s.s), &s.s);
  EXPECT_EQ(s.str(), "AB1-\xc3\xa9Z");
  char* none = nullptr;
  EXPECT_EQ(plat::toLower(&none), &none);
  EXPECT_EQ(none, nullptr);
}

// Spaces, tabs, CR and LF are cut from one side only. A string of nothing but whitespace becomes
// empty rather than null.
TEST(StringUtilsTest, Trimming) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"   ", "", ""},       {"ab\t", "ab\t", "ab"}, {" \t\nab c \r\n", "ab c \r\n", " \t\nab c"},
      {"abc", "abc", "abc"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    Owned l(c.text), r(c.text);
    EXPECT_EQ(plat::trimLeft(&l.s), &l.s);
    EXPECT_EQ(l.str(), c.left) << '"' << c.text << '"';
    EXPECT_EQ(plat::trimRight(&r.s), &r.s);
    EXPECT_EQ(r.str(), c.right) << '"' << c.text << '"';
  }
}

// When there is no leading whitespace, trimLeft keeps the same buffer pointer rather than
// reallocating; the trailing space is not its concern.
TEST(StringUtilsTest, TrimLeftKeepsTheStringWhenNothingToCut) {
  Owned s("abc ");
  char* before = s.s;
  plat::trimLeft(&s.s);
  EXPECT_EQ(s.s, before);
}

// Only plain decimal with optional leading whitespace and sign is accepted. Trailing characters,
// including a space, and hex are refused, and so is anything outside int: "4294967297" is 2^32+1
// and would wrap to 1.
TEST(StringUtilsTest, ParseInt) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"42", true, 42},
      {"-7", true, -7},
      {"+7", true, 7},
      {"  12", true, 12},
      {"0", true, 0},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"42x", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-", false, 0},
      {"12 ", false, 0},
      {"0x10", false, 0},
      {"2147483648", false, 0},            // just above int
      {"-2147483649", false, 0},           // just below int
      {"4294967297", false, 0},            // would wrap to 1 in an int
      {"99999999999999999999", false, 0},  // beyond long
  };
  for (const Case& c : cases) {
    // Each case starts from 12345, so a failing case proves that parseInt writes 0 rather than
    // leaving the old value.
    int value = 12345;
    EXPECT_EQ(plat::parseInt(&value, c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  // A null text fails and still resets the value to 0.
  int value = 5;
  EXPECT_FALSE(plat::parseInt(&value, nullptr));
  EXPECT_EQ(value, 0);
}

// No sign is accepted, not even "+1" or "-0", and the top of the range is UINT_MAX (4294967295),
// one below "4294967296".
TEST(StringUtilsTest, ParseUnsigned) {
  struct Case {
    const char* text;
    bool ok;
    unsigned value;
  } cases[] = {
      {"42", true, 42u},         {" 42", true, 42u},
      {"0", true, 0u},           {"4294967295", true, UINT_MAX},
      {"4294967296", false, 0u},  // just above unsigned int
      {"-1", false, 0u},          // strtoul would give the maximum
      {" -1", false, 0u},        {"+1", false, 0u},
      {"-0", false, 0u},         {"18446744073709551616", false, 0u},
      {"1a", false, 0u},         {"", false, 0u},
  };
  for (const Case& c : cases) {
    unsigned value = 12345;
    EXPECT_EQ(plat::parseUnsigned(&value, c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

// fromRight splits at the last separator instead of the first. Without a match the result is
// false, `before` gets the whole text and `after` stays null, and a NUL separator never matches.
TEST(StringUtilsTest, SplitString) {
  struct Case {
    const char* text;
    char separator;
    bool fromRight;
    bool found;
    const char* before;
    const char* after;
  } cases[] = {
      {"key:value", ':', false, true, "key", "value"},
      {"a:b:c", ':', true, true, "a:b", "c"},
      {"a:b:c", ':', false, true, "a", "b:c"},
      {"abc", ':', false, false, "abc", "<null>"},
      {":x", ':', false, true, "", "x"},
      {"x:", ':', false, true, "x", ""},
      {"", ':', false, false, "", "<null>"},
      {"abc", '\0', false, false, "abc", "<null>"},
  };
  for (const Case& c : cases) {
    char* before = nullptr;
    char* after = nullptr;
    EXPECT_EQ(plat::splitString(c.text, c.separator, &before, &after, c.fromRight), c.found)
        << c.text;
    EXPECT_EQ(take(before), c.before) << c.text;
    EXPECT_EQ(take(after), c.after) << c.text;
  }
}

// `before` already holds a string and is replaced by the new first half.
TEST(StringUtilsTest, SplitStringMayTakeItsOwnOutputAsText) {
  char* before = plat::duplicateString("old");
  char* after = plat::duplicateString("a=b=c");
  // The text is the current "after" string: it is freed only once the
  // split is done, so reading it stays valid.
  EXPECT_TRUE(plat::splitString(after, '=', &before, &after, true));
  EXPECT_EQ(take(before), "a=b");
  EXPECT_EQ(take(after), "c");
}

// A null address for either half skips that output while the split still succeeds.
TEST(StringUtilsTest, SplitStringSkipsNullAddresses) {
  char* after = nullptr;
  EXPECT_TRUE(plat::splitString("a,b", ',', nullptr, &after));
  EXPECT_EQ(take(after), "b");
  char* before = nullptr;
  EXPECT_TRUE(plat::splitString("a,b", ',', &before, nullptr));
  EXPECT_EQ(take(before), "a");
}

// A separator goes after every `group` characters from the left, and a shorter last group is kept
// ("abcde", 2 → "ab-cd-e"). A group of 0, or one at least as long as the text, leaves the text
// unchanged.
TEST(StringUtilsTest, InsertSeparators) {
  struct Case {
    const char* text;
    int group;
    const char* expected;
  } cases[] = {
      {"abcdef", 2, "ab-cd-ef"}, {"abcde", 2, "ab-cd-e"},
      {"0a1b2c", 2, "0a-1b-2c"}, {"abc", 1, "a-b-c"},
      {"abc", 3, "abc"},         {"abc", 5, "abc"},
      {"abc", 0, "abc"},         {"", 2, ""},
  };
  for (const Case& c : cases) {
    Owned s(c.text);
    EXPECT_EQ(plat::insertSeparators(&s.s, '-', c.group), &s.s);
    EXPECT_EQ(s.str(), c.expected) << c.text << " / " << c.group;
  }
}

}  // namespace

}  // namespace string_utils_test

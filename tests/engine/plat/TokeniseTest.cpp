/*
 * Checks in-place tokenisers that take a cursor through a char**. Each call writes a NUL at the
 * next separator, returns the start of the token and moves the cursor past the separator, or sets
 * it to null after the last token. nextToken cuts at one character, cutAtAnyOf at any character of
 * a set, and cutAtString at a whole string. Empty fields between or after separators come back as
 * empty tokens.
 */
#include "plat/Tokenise.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs a tokeniser over a copy of `text` until it returns null; the cursor
// must be null exactly after the last token.
std::vector<std::string> tokens(const char* text, const std::function<char*(char**)>& next) {
  // The text is copied because the tokenisers write NULs into it.
  std::string buf(text);
  char* cursor = &buf[0];
  std::vector<std::string> result;
  while (char* token = next(&cursor)) {
    result.push_back(token);
    // The cap of 20 ends the loop if a tokeniser never reaches null.
    if (result.size() > 20) break;
  }
  // The cursor must be null once the last token has been returned.
  EXPECT_EQ(cursor, nullptr);
  return result;
}

using V = std::vector<std::string>;

TEST(TokeniseTest, NextToken) {
  auto comma = [](char** c) { return plat::nextToken(c, ','); };
  EXPECT_EQ(tokens("a,,b", comma), (V{"a", "", "b"}));
  EXPECT_EQ(tokens("abc", comma), (V{"abc"}));
  // Empty text still yields one empty token, and a trailing separator yields a trailing empty
  // token.
  EXPECT_EQ(tokens("", comma), (V{""}));
  EXPECT_EQ(tokens("a,", comma), (V{"a", ""}));
  EXPECT_EQ(tokens("qovcmd:v=1,t=X", [](char** c) { return plat::nextToken(c, ':'); }),
            (V{"qovcmd", "v=1,t=X"}));
}

TEST(TokeniseTest, CursorStepsThroughTheTextInPlace) {
  char text[] = "a,,b";
  char* cursor = text;
  EXPECT_EQ(plat::nextToken(&cursor, ','), text);
  // For "a,,b" the cursor lands just past the first comma, at text + 2, where the empty field
  // starts.
  EXPECT_EQ(cursor, text + 2);
  EXPECT_STREQ(plat::nextToken(&cursor, ','), "");
  EXPECT_STREQ(plat::nextToken(&cursor, ','), "b");
  EXPECT_EQ(cursor, nullptr);
  // A null cursor yields null, and so does a null cursor address.
  EXPECT_EQ(plat::nextToken(&cursor, ','), nullptr);
  EXPECT_EQ(plat::nextToken(nullptr, ','), nullptr);
}

TEST(TokeniseTest, CutAtAnyOf) {
  auto seps = [](char** c) { return plat::cutAtAnyOf(c, ",;"); };
  EXPECT_EQ(tokens("a;b,c", seps), (V{"a", "b", "c"}));
  EXPECT_EQ(tokens(";x", seps), (V{"", "x"}));
  // An empty separator set matches nothing, so the whole text comes back as one token.
  EXPECT_EQ(tokens("a;b", [](char** c) { return plat::cutAtAnyOf(c, ""); }), (V{"a;b"}));
}

TEST(TokeniseTest, CutAtString) {
  auto sep = [](char** c) { return plat::cutAtString(c, "::"); };
  EXPECT_EQ(tokens("a::b:c::", sep), (V{"a", "b:c", ""}));
  EXPECT_EQ(tokens("abc", sep), (V{"abc"}));
  // Matching takes the first "::" from the left, at index 1, so "a:::b" leaves ":b" as the second
  // token.
  EXPECT_EQ(tokens("a:::b", sep), (V{"a", ":b"}));
  // An empty separator matches nowhere instead of looping forever.
  EXPECT_EQ(tokens("ab", [](char** c) { return plat::cutAtString(c, ""); }), (V{"ab"}));
}

}  // namespace

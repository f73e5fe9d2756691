// The depth scan that guards the parser, and wiping a parsed tree.
#include <gtest/gtest.h>

#include <string>

#include "messages/MessageReader.h"

namespace {

// Brackets inside strings, including after escaped quotes, and inside block or line comments are
// not counted. A line comment ends at \n or at \r. An unclosed string or comment ends the count,
// and extra closing brackets do not take the depth below zero, so "]]]][" gives 1.
TEST(NestingDepth, CountsOnlyBracketsOutsideStringsAndComments) {
  const struct {
    std::string text;
    int depth;
  } cases[] = {
      {"", 0},
      {"5", 0},
      {"{}", 1},
      {"[[],[[]]]", 3},
      {R"({"a":"[[[[","b":{}})", 2},
      {R"({"a":"\"[[[\\","b":[1]})", 2},
      {"{/* [[[ */}", 1},
      {"{// [[[\n[]}", 2},
      {"{// [[[\r[]}", 2},
      {"{/* unclosed [[[", 1},
      {"[\"unclosed [[[", 1},
      {"[\"ends in a backslash \\", 1},
      {"]]]][", 1},
      {std::string(1000, '['), 65},  // the scan stops past the limit
  };
  // With a limit of 64, a run of 1000 brackets reports 65, one past the limit.
  for (const auto& c : cases) EXPECT_EQ(nacl::nestingDepth(c.text, 64), c.depth) << c.text;
}

TEST(WipeStrings, ZerosEveryStringValueAndLeavesTheRest) {
  Json::Value tree;
  const std::string text = R"({"request":"setCredentials","args":["ann","secret"],"id":1})";
  nacl::MessageReader reader;
  const char* reason = nullptr;
  ASSERT_TRUE(reader.read(text, &tree, &reason));
  // Every string value keeps its length but becomes all zero bytes. The number and the tree's
  // shape must stay as they were.
  nacl::wipeStrings(tree);
  EXPECT_EQ(tree["request"].asString(), std::string(14, '\0'));
  EXPECT_EQ(tree["args"][0].asString(), std::string(3, '\0'));
  EXPECT_EQ(tree["args"][1].asString(), std::string(6, '\0'));
  EXPECT_EQ(tree["id"].asInt(), 1);
  EXPECT_TRUE(tree.isMember("args"));
}

}  // namespace

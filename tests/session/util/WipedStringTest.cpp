/*
 * Runs each sample text through each string operation on a BasicWipedString whose allocator
 * records every block. After each pair, no block may stay live and every freed block must have
 * been zeroed. Further tests check that shorter text written into the same block zeroes the rest
 * of it, and that self-assignment and assigning from the string's own buffer work. They also check
 * how empty, null and NUL-bearing input is read.
 */
#include "util/WipedString.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/util/RecordingAllocator.h"

namespace {

using support::FreedBlock;
using support::freedBlocks;
using support::liveBlocks;
using support::RecordingAllocator;

using Recorded = util::BasicWipedString<RecordingAllocator<char>>;

struct Text {
  const char* label;
  std::string value;
};

// The embedded-NUL text is built with its length, 8, so its NULs are part of the secret; the long
// text is 300 bytes.
const Text kTexts[] = {
    {"empty", std::string()},
    {"short", std::string("pw")},
    {"long", std::string(300, 'k')},
    {"embedded NUL", std::string("se\0cr\0et", 8)},
};

struct Operation {
  const char* label;
  // Uses a string holding the text; the secret's own copies must all be
  // wiped by the time everything is destroyed.
  std::function<void(const std::string&)> run;
};

const Operation kOperations[] = {
    {"copy",
     [](const std::string& text) {
       Recorded a(text.data(), text.size());
       Recorded b(a);
       EXPECT_EQ(b.str(), text);
     }},
    {"assign over a longer secret",
     [](const std::string& text) {
       Recorded a(text.data(), text.size());
       Recorded b(std::string(400, 's'));
       // This overwrites a 400-byte secret, and any block the assignment frees is checked as
       // zeroed at the end.
       b = a;
       EXPECT_EQ(b.str(), text);
       EXPECT_EQ(b.c_str()[b.size()], '\0');
     }},
    {"assign over a shorter secret",
     [](const std::string& text) {
       Recorded a(text.data(), text.size());
       Recorded b("x");
       b = a;
       EXPECT_EQ(b.str(), text);
     }},
    {"move construct and move assign",
     [](const std::string& text) {
       Recorded a(text.data(), text.size());
       Recorded b(std::move(a));
       EXPECT_TRUE(a.empty());  // NOLINT: moved-from is empty by contract
       Recorded c("previous secret");
       c = std::move(b);
       EXPECT_EQ(c.str(), text);
     }},
    {"append then clear",
     [](const std::string& text) {
       Recorded a("ab");
       // Appending twice may grow the storage, and any block freed on the way is checked like the
       // rest.
       a.append(text.data(), text.size());
       a.append(text.data(), text.size());
       EXPECT_EQ(a.str(), "ab" + text + text);
       a.clear();
       EXPECT_TRUE(a.empty());
     }},
    {"destroy",
     [](const std::string& text) {
       Recorded a(text.data(), text.size());
       EXPECT_EQ(a.size(), text.size());
     }},
};

TEST(WipedString, EveryFreedBlockIsZeroed) {
  for (const Text& text : kTexts) {
    for (const Operation& operation : kOperations) {
      SCOPED_TRACE(std::string(text.label) + " x " + operation.label);
      // Clearing first limits the check to the blocks this pair of text and operation freed.
      freedBlocks().clear();
      operation.run(text.value);
      EXPECT_EQ(liveBlocks(), 0u);
      // The block size goes into the message so failing blocks can be told apart.
      for (const FreedBlock& block : freedBlocks()) EXPECT_TRUE(block.zeroed) << block.size;
    }
  }
}

// Reusing a block for shorter text wipes what the longer text left behind.
TEST(WipedString, ShorterTextInPlaceWipesTheTail) {
  Recorded a("a long password");
  const char* block = a.c_str();
  a.assign("pin", 3);
  ASSERT_EQ(a.c_str(), block);  // reused, not reallocated
  // "a long password" is 15 characters plus its terminator, 16 bytes. After "pin" fills bytes 0 to
  // 2, bytes 3 to 15 must all be zero.
  for (std::size_t i = 3; i < 16; ++i) EXPECT_EQ(block[i], '\0') << i;
}

TEST(WipedString, SelfAssignmentAndAssignFromInside) {
  Recorded a("secret");
  const Recorded& same = a;
  a = same;
  EXPECT_EQ(a.str(), "secret");
  // The source points into a's own buffer, 3 characters from offset 2, so "cre" must be taken
  // before that buffer is rewritten.
  a.assign(a.c_str() + 2, 3);
  EXPECT_EQ(a.str(), "cre");
}

TEST(WipedString, EmptyReadsAsEmptyText) {
  const util::WipedString empty;
  EXPECT_STREQ(empty.c_str(), "");
  const util::WipedString fromNull(static_cast<const char*>(nullptr));
  EXPECT_TRUE(fromNull.empty());
  // The const char* constructor stops at the first NUL, so "a\0b" reads as "a"; through
  // std::string with length 3, the NUL and the b are kept.
  EXPECT_EQ(util::WipedString("a\0b"), util::WipedString("a"));
  EXPECT_NE(util::WipedString(std::string("a\0b", 3)), util::WipedString("a"));
}

}  // namespace

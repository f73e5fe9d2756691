// The character a key event's text types: firstCodePoint decodes the first
// UTF-8 sequence into the code point a session turns into a keysym. Two
// bytes packed into one value would type another character, and a start
// that is no well-formed sequence gives 0, so that nothing is typed.
#include <gtest/gtest.h>

#include <string>

#include "events/CharacterCode.h"

namespace {

TEST(FirstCodePoint, DecodesTheFirstWellFormedSequence) {
  const struct {
    std::string text;
    uint32_t code;
  } cases[] = {
      {"", 0},
      {"a", 0x61},
      {"ab", 0x61},
      {std::string(1, '\0'), 0},
      {"\x7F", 0x7F},
      {"\xC3\xA9", 0xE9},  // é, not the bytes packed (0xA9C3)
      {"\xC3\xA9z", 0xE9},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\xC3", 0},              // cut short
      {"\xE2\x82", 0},          // cut short
      {"\xC3\x41", 0},          // not a continuation
      {"\x80", 0},              // a lone continuation
      {"\xC0\x80", 0},          // overlong
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0},  // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(nacl::firstCodePoint(c.text), c.code) << c.text;
}

}  // namespace

/*
 * Checks that the hex stream writes each byte as two lower-case hex digits, high nibble first, and
 * holds them until flush. It also checks that every digit still reaches a sink that takes output
 * through a small partial window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdr/HexOutStream.h"
#include "rdr/MemOutStream.h"
#include "support/rdr/PartialOutStream.h"

namespace {

using support::Bytes;

Bytes pattern(size_t n) {
  Bytes b(n);
  // The multiply-and-add is cut to a byte, so the values vary; for example i = 7 gives 262, stored
  // as 6.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + 3);
  return b;
}

std::string hexOf(const Bytes& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

TEST(HexOutStream, WritesLowerCaseDigitsHighNibbleFirst) {
  rdr::MemOutStream text;
  rdr::HexOutStream hex(text, 0);
  hex.writeU8(0x00);
  hex.writeU8(0xab);
  hex.writeU8(0xff);
  EXPECT_EQ(0, text.length());  // buffered until flushed
  hex.flush();
  EXPECT_EQ("00abff", std::string(text.data(), text.data() + text.length()));
}

TEST(HexOutStream, WritesEveryDigitThroughASmallPartialWindow) {
  const Bytes data = pattern(1000);
  // Each script drives the partial sink in a different way, and all of them must give the same
  // text.
  const std::vector<std::vector<size_t>> scripts = {{}, {1}, {3, 0, 1}, {0, 0, 7}};
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.size());
    support::PartialBufferedOutStream sink(script, 16);
    rdr::HexOutStream hex(sink, 32);
    hex.writeBytes(data.data(), data.size());
    hex.writeU8(0xab);
    hex.flush();
    EXPECT_EQ(hexOf(data) + "ab", std::string(sink.taken().begin(), sink.taken().end()));
    // The hex stream counts input bytes (1000 plus the final 0xab), while the sink counts the two
    // digits each byte becomes.
    EXPECT_EQ(1001, hex.length());
    EXPECT_EQ(2002, sink.length());
  }
}

}  // namespace

/*
 * Tests the hex helpers in plat. hexDigit maps 0 to 15 to lowercase digits and throws
 * AssertionFail outside that range. binToHex returns a new[] array that the caller deletes.
 * hexDigitValue folds one digit into an int accumulator. hexToBin fills an MBuf only from
 * even-length text made entirely of hex digits and fails otherwise. A round trip over all 256 byte
 * values ties binToHex and hexToBin together.
 */
#include "plat/BinToHex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Exception.h"

namespace {

TEST(BinToHexTest, HexDigit) {
  const char expected[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(plat::hexDigit(i), expected[i]) << i;
}

TEST(BinToHexTest, HexDigitOutsideRangeThrowsTheAssertion) {
  // Covers both sides of the range, -1 and 16, and a byte-sized value, 255.
  for (int bad : {-1, 16, 255}) {
    try {
      plat::hexDigit(bad);
      ADD_FAILURE() << bad;
    } catch (const plat::AssertionFail& e) {
      EXPECT_STREQ(e.expression(), "i >= 0 && i <= 15");
      EXPECT_NE(std::string(e.what()).find("Assertion 'i >= 0 && i <= 15' failed at "),
                std::string::npos);
    }
  }
}

TEST(BinToHexTest, BinToHex) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{0x0F, 0xA0}, "0fa0"},
      {{0x00, 0xAB, 0xFF}, "00abff"},
      {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}, "123456789abcdef0"},
  };
  for (const Case& c : cases) {
    char* text = plat::binToHex(static_cast<int>(c.bytes.size()), c.bytes.data());
    EXPECT_STREQ(text, c.expected);
    delete[] text;
  }
}

TEST(BinToHexTest, HexDigitValue) {
  struct Case {
    char c;
    bool ok;
    int value;
  } cases[] = {{'0', true, 0},    {'9', true, 9},   {'a', true, 10}, {'f', true, 15},
               {'A', true, 10},   {'F', true, 15},  {'g', false, 0}, {'G', false, 0},
               {' ', false, 0},   {'\0', false, 0}, {'/', false, 0}, {':', false, 0},
               {'\xe9', false, 0}};
  for (const Case& c : cases) {
    // acc starts at 1, so a digit shows up as 1*16 + value. That proves the function shifts the
    // accumulator one hex place before adding; on failure acc must stay 1.
    int acc = 1;
    EXPECT_EQ(plat::hexDigitValue(c.c, &acc), c.ok) << int(c.c);
    EXPECT_EQ(acc, c.ok ? 16 + c.value : 1) << int(c.c);
  }
}

TEST(BinToHexTest, HexToBin) {
  struct Case {
    const char* hex;
    bool ok;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"", true, {}},      {"aB", true, {0xAB}},  {"00ff7F", true, {0x00, 0xFF, 0x7F}},
      {"abc", false, {}},  {"0G", false, {}},     {"g0", false, {}},
      {"12 4", false, {}}, {"1234zz", false, {}},
  };
  for (const Case& c : cases) {
    plat::MBuf<unsigned char> out;
    // Preloads stale bytes so each case checks that hexToBin replaces the buffer. Failing cases
    // expect empty bytes, so the old contents must be gone then too.
    out.assign(reinterpret_cast<const unsigned char*>("old"), 3);
    EXPECT_EQ(plat::hexToBin(c.hex, &out), c.ok) << c.hex;
    std::vector<unsigned char> got(out.data(), out.data() + out.length());
    EXPECT_EQ(got, c.bytes) << c.hex;
    if (out.length() == 0) {
      EXPECT_EQ(out.data(), nullptr);
    }
  }
}

TEST(BinToHexTest, RoundTripOfEveryByte) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  char* text = plat::binToHex(256, all.data());
  plat::MBuf<unsigned char> back;
  ASSERT_TRUE(plat::hexToBin(text, &back));
  delete[] text;
  EXPECT_EQ(std::vector<unsigned char>(back.data(), back.data() + back.length()), all);
}

}  // namespace

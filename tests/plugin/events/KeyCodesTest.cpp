// Key codes to keysyms, checked code by code from -1 to 256 against a second
// writing of the translation, by hand below (code, keysym without shift,
// keysym with shift) with the codes that type nothing, so that a slip in
// either table shows as a difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "events/KeyCodeTranslator.h"
#include "events/KeyCodes.h"

namespace {

using Keysyms = std::pair<uint32_t, uint32_t>;

// Written out by hand: each row maps a code to its keysym without and with shift; digits, letters,
// keypad and function keys are filled in by the loops below.
std::map<int, Keysyms> keysymTable() {
  std::map<int, Keysyms> table = {
      {8, {0xFF08, 0xFF08}},   {9, {0xFF09, 0xFE20}},   {12, {0xFF0B, 0xFF0B}},
      {13, {0xFF0D, 0xFF0D}},  {16, {0xFFE1, 0xFFE1}},  {17, {0xFFE3, 0xFFE3}},
      {18, {0xFFE9, 0xFFE9}},  {19, {0xFF13, 0xFF13}},  {20, {0xFFE5, 0xFFE5}},
      {21, {0xFF2D, 0xFF2D}},  {25, {0xFF34, 0xFF34}},  {27, {0xFF1B, 0xFF1B}},
      {28, {0xFF23, 0xFF23}},  {29, {0xFF22, 0xFF22}},  {32, {0x20, 0x20}},
      {33, {0xFF55, 0xFF55}},  {34, {0xFF56, 0xFF56}},  {35, {0xFF57, 0xFF57}},
      {36, {0xFF50, 0xFF50}},  {37, {0xFF51, 0xFF51}},  {38, {0xFF52, 0xFF52}},
      {39, {0xFF53, 0xFF53}},  {40, {0xFF54, 0xFF54}},  {41, {0xFF60, 0xFF60}},
      {42, {0xFF61, 0xFF61}},  {43, {0xFF62, 0xFF62}},  {45, {0xFF63, 0xFF63}},
      {46, {0xFFFF, 0xFFFF}},  {47, {0xFF6A, 0xFF6A}},  {91, {0xFFEB, 0xFFEB}},
      {92, {0xFFEC, 0xFFEC}},  {93, {0xFF67, 0xFF67}},  {106, {0xFFAA, 0xFFAA}},
      {107, {0xFFAB, 0xFFAB}}, {109, {0xFFAD, 0xFFAD}}, {110, {0xFFAE, 0xFFAE}},
      {111, {0xFFAF, 0xFFAF}}, {144, {0xFF7F, 0xFF7F}}, {145, {0xFF14, 0xFF14}},
      {186, {0x3B, 0x3A}},     {187, {0x3D, 0x2B}},     {188, {0x2C, 0x3C}},
      {189, {0x2D, 0x5F}},     {190, {0x2E, 0x3E}},     {191, {0x2F, 0x3F}},
      {192, {0x60, 0x7E}},     {219, {0x5B, 0x7B}},     {220, {0x5C, 0x7C}},
      {221, {0x5D, 0x7D}},     {222, {0x27, 0x22}},     {243, {0xFF2A, 0xFF2A}},
      {244, {0xFF2A, 0xFF2A}},
  };
  const uint32_t shiftedDigits[10] = {0x29, 0x21, 0x40, 0x23, 0x24,
                                      0x25, 0x5E, 0x26, 0x2A, 0x28};  // )!@#$%^&*(
  for (int digit = 0; digit < 10; ++digit) {
    // Codes 48 to 57 give 0x30 + digit unshifted and the array entry shifted: code 50 gives 0x32
    // and 0x40.
    table[48 + digit] = {static_cast<uint32_t>(0x30 + digit), shiftedDigits[digit]};
  }
  for (int code = 'A'; code <= 'Z'; ++code) {
    // Letters give code + 0x20 without shift and the code itself with it: 65 gives 0x61 and 0x41.
    table[code] = {static_cast<uint32_t>(code + 0x20), static_cast<uint32_t>(code)};
  }
  for (int n = 0; n < 10; ++n) table[96 + n] = {0xFFB0u + n, 0xFFB0u + n};   // KP_0..KP_9
  // Codes 112 to 135 give 0xFFBE to 0xFFD5 in both shift states.
  for (int n = 0; n < 24; ++n) table[112 + n] = {0xFFBEu + n, 0xFFBEu + n};  // F1..F24
  return table;
}

// The codes from 8 to 244 the translation leaves out: they give 0, no
// keysym.
std::set<int> codesWithoutKeysym() {
  // Single codes plus inclusive ranges: {22, 24} adds 22, 23 and 24.
  std::set<int> gaps = {10, 11, 14, 15, 26, 30, 31, 44, 94, 95, 108};
  const std::pair<int, int> ranges[] = {{22, 24},   {58, 64},   {136, 143},
                                        {146, 185}, {193, 218}, {223, 242}};
  for (const auto& range : ranges) {
    for (int code = range.first; code <= range.second; ++code) gaps.insert(code);
  }
  return gaps;
}

// For codes -1 to 256 both shift states must match the table, and any code without a row,
// including everything below 8 and above 244, must give 0.
TEST(VirtualKeyToKeysym, EveryCodeWithAndWithoutShiftMatchesTheTable) {
  const std::map<int, Keysyms> table = keysymTable();
  const std::set<int> gaps = codesWithoutKeysym();
  for (int code = -1; code <= 256; ++code) {
    const auto row = table.find(code);
    const Keysyms expected = row != table.end() ? row->second : Keysyms{0, 0};
    EXPECT_EQ(nacl::virtualKeyToKeysym(code, false), expected.first) << "code " << code;
    EXPECT_EQ(nacl::virtualKeyToKeysym(code, true), expected.second) << "code " << code;
    // EXPECT_NE on the two bools acts as an exclusive or, failing when a code is in both sets or
    // in neither.
    if (code >= 8 && code <= 244) {
      // Every code from 8 to 244 is accounted for: a row or a code without
      // keysym, never both.
      EXPECT_NE(row != table.end(), gaps.count(code) == 1) << "code " << code;
    }
  }
}

// toKeysym shifts when bit zero of the modifiers is set: 3 and 1 shift code 50 to 0x40, 2 and
// 0x200 do not, and -1, with every bit set, shifts 9 to 0xFE20. Codes without a keysym give 0
// whatever the modifiers, out to the int extremes.
TEST(KeyCodeTranslator, ShiftIsBitZeroOfTheModifiers) {
  const struct {
    int code;
    int modifiers;
    uint32_t keysym;
  } cases[] = {
      {50, 3, 0x40}, {50, 2, 0x32},     {50, 0, 0x32},      {50, 1, 0x40},
      {65, 1, 0x41}, {65, 0x200, 0x61}, {9, -1, 0xFE20},    {44, 1, 0},
      {-1, 1, 0},    {245, 0, 0},       {2147483647, 1, 0}, {-2147483647 - 1, 0, 0},
  };
  const nacl::KeyCodeTranslator translator;
  for (const auto& c : cases) {
    EXPECT_EQ(translator.toKeysym(c.code, c.modifiers), c.keysym) << c.code << " " << c.modifiers;
  }
}

}  // namespace

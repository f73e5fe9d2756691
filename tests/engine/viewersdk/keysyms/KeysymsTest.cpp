/*
 * Tests the keysym conversion layer against its tables. The suite checks the zero-terminated
 * legacy keysym/code point table (its group bounds, counts and uniqueness), then the three
 * conversions `unicodeToKeysym`, `keysymToUnicode` and `canonicalKeysym` in both directions, the
 * full alias set on the function-key page, and the exact-match device-key property table. The
 * fixture builds the conversion maps and the property table once, before the first test, because
 * every conversion except the fixed rules reads them. The last test checks that building them
 * again changes nothing.
 */
#include "viewersdk/keysyms/Keysyms.h"

#include <gtest/gtest.h>

#include <set>

namespace qovviewersdk {
namespace {

class KeysymsTest : public ::testing::Test {
 protected:
  // Both initialisers are needed because the maps and the property table are built separately.
  // Without the maps, legacy keysyms and aliases would not resolve; without the properties,
  // `findKeysymProperty` returns null.
  static void SetUpTestSuite() {
    initialiseKeysymMaps();
    initialiseKeysymProperties();
  }
};

// An inclusive keysym range together with the number of table rows expected inside it. `first` and
// `last` must themselves be occupied rows, because the test compares them with the lowest and
// highest rows it finds.
struct Group {
  const char* name;
  uint32_t first;
  uint32_t last;
  int count;
};

// The ranges do not overlap. Their counts add up to the table size:
// 57+22+35+64+48+93+71+39+23+77+8+28+83+91+3+1+5 = 748.
const Group kGroups[] = {
    {"Latin-2", 0x1A1, 0x1FF, 57},
    {"Latin-3", 0x2A1, 0x2FE, 22},
    {"Latin-4", 0x3A2, 0x3FE, 35},
    {"Katakana", 0x47E, 0x4DF, 64},
    {"Arabic", 0x5AC, 0x5F2, 48},
    {"Cyrillic", 0x6A1, 0x6FF, 93},
    {"Greek", 0x7A1, 0x7F9, 71},
    {"Technical", 0x8A1, 0x8FE, 39},
    {"Special", 0x9E0, 0x9F8, 23},
    {"Publishing", 0xAA1, 0xAFE, 77},
    {"APL", 0xBC2, 0xBFC, 8},
    {"Hebrew", 0xCDF, 0xCFA, 28},
    {"Thai", 0xDA1, 0xDF9, 83},
    {"Korean", 0xEA1, 0xEFF, 91},
    {"Latin-9", 0x13BC, 0x13BE, 3},
    {"Euro", 0x20AC, 0x20AC, 1},
    {"Control keys", 0xFF08, 0xFFFF, 5},
};

// Each group rescans the whole table up to its zero terminator. For example, Latin-9 must find
// exactly 0x13BC, 0x13BD and 0x13BE, giving 3 rows and bounds 0x13BC..0x13BE.
TEST_F(KeysymsTest, LegacyTableHasEachGroupWithItsBoundsAndCount) {
  int total = 0;
  for (const Group& g : kGroups) {
    SCOPED_TRACE(g.name);
    int count = 0;
    // The sentinels let the first row in range set both bounds. A group with no rows would keep
    // UINT32_MAX and 0 and fail both bound checks.
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const KeysymPair* p = kLegacyKeysymTable; p->keysym; ++p) {
      if (p->keysym < g.first || p->keysym > g.last) continue;
      ++count;
      lowest = std::min(lowest, p->keysym);
      highest = std::max(highest, p->keysym);
    }
    EXPECT_EQ(count, g.count);
    EXPECT_EQ(lowest, g.first);
    EXPECT_EQ(highest, g.last);
    total += count;
  }
  // Every pair lies in one of the groups.
  EXPECT_EQ(total, 748);
  EXPECT_EQ(kLegacyKeysymCount, 748);
  // kLegacyKeysymCount does not count the terminator. Index 748 is the zero row at which every
  // scan in this file stops.
  EXPECT_EQ(kLegacyKeysymTable[748].keysym, 0u);
}

// `insert().second` is false on a repeat. Since no keysym and no code point occurs twice, the
// table is one-to-one, and a lookup in either direction has a single answer.
TEST_F(KeysymsTest, NoKeysymOrCodePointTwice) {
  std::set<uint32_t> keysyms, codePoints;
  for (const KeysymPair* p = kLegacyKeysymTable; p->keysym; ++p) {
    EXPECT_TRUE(keysyms.insert(p->keysym).second) << std::hex << p->keysym;
    EXPECT_TRUE(codePoints.insert(p->codePoint).second) << std::hex << p->codePoint;
  }
  EXPECT_EQ(keysyms.size(), 748u);
  EXPECT_EQ(codePoints.size(), 748u);
}

// These sample rows span several groups, the control keys that map to control characters (0xFF08
// to 0x08, 0xFFFF to 0x7F), and the Euro row, whose keysym equals its code point.
TEST_F(KeysymsTest, TellingRows) {
  const KeysymPair rows[] = {
      {0x1A1, 0x0104},  {0x3C0, 0x0100}, {0x6C1, 0x0430},  {0x7E1, 0x03B1}, {0xAA1, 0x2003},
      {0x13BC, 0x0152}, {0xEF7, 0x318E}, {0xFF08, 0x08},   {0xFF09, 0x09},  {0xFF0D, 0x0A},
      {0xFF1B, 0x1B},   {0xFFFF, 0x7F},  {0x20AC, 0x20AC},
  };
  for (const KeysymPair& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.keysym);
    EXPECT_EQ(keysymToUnicode(row.keysym), row.codePoint);
    EXPECT_EQ(unicodeToKeysym(row.codePoint), row.keysym);
  }
}

// The Unicode keysym is 0x1000000 plus the code point. For the row 0x1A1/0x104, the keysym
// 0x1000104 must collapse to 0x1A1.
TEST_F(KeysymsTest, EveryPairConvertsBothWays) {
  for (const KeysymPair* p = kLegacyKeysymTable; p->keysym; ++p) {
    EXPECT_EQ(unicodeToKeysym(p->codePoint), p->keysym) << std::hex << p->codePoint;
    EXPECT_EQ(keysymToUnicode(p->keysym), p->codePoint) << std::hex << p->keysym;
    // Its Unicode keysym canonicalises to the legacy one.
    EXPECT_EQ(canonicalKeysym(0x1000000 + p->codePoint), p->keysym) << std::hex << p->codePoint;
  }
}

// The rules shown by these cases are as follows. Printable Latin-1 code points (0x20..0x7E,
// 0xA0..0xFF) are their own keysym. Table code points take their legacy keysym (0x104 gives
// 0x1A1). Any other code point up to 0x10FFFF gets 0x1000000 plus the code point. Control
// characters outside the table, and anything above 0x10FFFF, give 0.
TEST_F(KeysymsTest, UnicodeToKeysym) {
  const struct {
    uint32_t codePoint, keysym;
  } cases[] = {
      {0x41, 0x41},
      {0x20, 0x20},
      {0x7E, 0x7E},
      {0xA0, 0xA0},
      {0xE9, 0xE9},
      {0xFF, 0xFF},
      {0x104, 0x1A1},
      {0x1F600, 0x101F600},
      {0x0A, 0xFF0D},
      {0x08, 0xFF08},
      {0x7F, 0xFFFF},
      {0x0D, 0},
      {0x00, 0},
      {0x1F, 0},
      {0x80, 0},
      {0x9F, 0},
      {0x100, 0x3C0},
      {0x101, 0x3E0},
      {0x10FFFF, 0x110FFFF},
      {0x110000, 0},
      {0xFFFFFFFF, 0},
      {0x20AC, 0x20AC},
      {0x0491, 0x1000491},  // ghe with upturn
  };
  for (const auto& c : cases)
    EXPECT_EQ(unicodeToKeysym(c.codePoint), c.keysym) << std::hex << c.codePoint;
}

// Aliases are resolved before the lookup, so 0xFFB5 yields 0x35. A Unicode keysym yields its code
// point unless that code point is a control character or lies beyond 0x10FFFF. A keysym that is
// not in the table and is not Latin-1 yields 0, and so does any key without a character.
TEST_F(KeysymsTest, KeysymToUnicode) {
  const struct {
    uint32_t keysym, codePoint;
  } cases[] = {
      {0xFFB5, 0x35},      // KP_5 through its alias
      {0xFF8D, 0x0A},      // KP_Enter
      {0xFF0D, 0x0A},      // Return
      {0xFFE2, 0},         // Shift_R
      {0x10000E9, 0xE9},   // Unicode keysym of a Latin-1 character
      {0x1000104, 0x104},  // through 0x1A1
      {0x1000430, 0x430},  // through 0x6C1
      {0x101F600, 0x1F600},
      {0x110FFFF, 0x10FFFF},
      {0x100000D, 0},  // a control character has no keysym
      {0x1110000, 0},  // beyond the last code point
      {0x11FFFFF, 0},
      {0x1F, 0},
      {0x7F, 0},
      {0x9F, 0},
      {0x41, 0x41},
      {0xFF, 0xFF},
      {0xFF80, 0x20},  // KP_Space
      {0xFFBD, 0x3D},  // KP_Equal
      {0xFFC1, 0},     // F4: no character
      {0x6AD, 0},      // not in the table
      {0x12345678, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keysymToUnicode(c.keysym), c.codePoint) << std::hex << c.keysym;
}

// A Unicode keysym whose code point has a legacy or Latin-1 keysym becomes that keysym (0x100000A
// gives 0xFF0D). A control character without one gives 0. Values outside the Unicode keysym range,
// and keysyms with no alias, are returned unchanged.
TEST_F(KeysymsTest, CanonicalKeysym) {
  const struct {
    uint32_t keysym, canonical;
  } cases[] = {
      {0x1000104, 0x1A1},     {0x10000E9, 0xE9}, {0x1000020, 0x20},
      {0x101F600, 0x101F600}, {0x100000D, 0},    {0x1200000, 0x1200000},  // not Unicode
      {0xFFE1, 0xFFE1},       {0x1A1, 0x1A1},    {0x100000A, 0xFF0D},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canonicalKeysym(c.keysym), c.canonical) << std::hex << c.keysym;
}

// The alias set is listed in full: 13 single aliases plus three keypad ranges that map in order
// onto consecutive targets.
TEST_F(KeysymsTest, EveryAlias) {
  const struct {
    uint32_t from, to;
  } ranges[] = {
      // Single aliases as (from, to); the keypad ranges map in order.
      {0xFFE2, 0xFFE1}, {0xFFE4, 0xFFE3}, {0xFFE8, 0xFFE7}, {0xFFEA, 0xFFE9}, {0xFFEC, 0xFFEB},
      {0xFFEE, 0xFFED}, {0xFF7E, 0xFE03}, {0xFF80, 0x20},   {0xFF89, 0xFF09}, {0xFF8D, 0xFF0D},
      {0xFF9E, 0xFF63}, {0xFF9F, 0xFFFF}, {0xFFBD, 0x3D},
  };
  std::set<uint32_t> expected;
  for (const auto& r : ranges) {
    EXPECT_EQ(canonicalKeysym(r.from), r.to) << std::hex << r.from;
    expected.insert(r.from);
  }
  for (uint32_t k = 0xFF91; k <= 0xFF94; ++k) {
    // For example, 0xFF93 maps to 0xFFBE + (0xFF93 - 0xFF91), which is 0xFFC0.
    EXPECT_EQ(canonicalKeysym(k), 0xFFBE + (k - 0xFF91)) << std::hex << k;
    expected.insert(k);
  }
  for (uint32_t k = 0xFF95; k <= 0xFF9D; ++k) {
    // For example, 0xFF9A maps to 0xFF50 + 5, which is 0xFF55.
    EXPECT_EQ(canonicalKeysym(k), 0xFF50 + (k - 0xFF95)) << std::hex << k;
    expected.insert(k);
  }
  for (uint32_t k = 0xFFAA; k <= 0xFFB9; ++k) {
    // For example, 0xFFB5 maps to 0x2A + 11, which is 0x35. The target is a Latin-1 keysym, so
    // `keysymToUnicode` on the alias must give the same value.
    EXPECT_EQ(canonicalKeysym(k), 0x2A + (k - 0xFFAA)) << std::hex << k;
    EXPECT_EQ(keysymToUnicode(k), 0x2A + (k - 0xFFAA)) << std::hex << k;
    expected.insert(k);
  }
  // The total is 13 + 4 + 9 + 16 = 42. A key listed twice would leave the set smaller.
  EXPECT_EQ(expected.size(), 42u);
  // No other keysym of the function-key page has an alias.
  for (uint32_t k = 0xFE00; k <= 0xFFFF; ++k)
    if (!expected.count(k)) {
      EXPECT_EQ(canonicalKeysym(k), k) << std::hex << k;
    }
}

// The lookup returns a pointer into the property table, or null. Each of the 38 rows has code 0.
// Keypad aliases carry their own rows with the same value as their target (0xFF95 and 0xFF50 both
// have 0x48), because the lookup does not canonicalise.
TEST_F(KeysymsTest, DeviceKeyProperties) {
  const struct {
    uint32_t keysym, value;
  } rows[] = {
      {0xFFBE, 0x00}, {0xFFBF, 0x01}, {0xFF8D, 0x02}, {0xFF9F, 0x03}, {0xFFAE, 0x03},
      {0xFFAB, 0x2B}, {0xFFAD, 0x2D}, {0xFFB0, 0x30}, {0xFFB1, 0x31}, {0xFFB2, 0x32},
      {0xFFB3, 0x33}, {0xFFB4, 0x34}, {0xFFB5, 0x35}, {0xFFB6, 0x36}, {0xFFB7, 0x37},
      {0xFFB8, 0x38}, {0xFFB9, 0x39}, {0xFFAA, 0x2A}, {0xFFAF, 0x23}, {0xFF0B, 0x53},
      {0xFFC0, 0x55}, {0xFFC2, 0x53}, {0xFF67, 0x4D}, {0xFF1B, 0x42}, {0xFF50, 0x48},
      {0xFF95, 0x48}, {0xFF57, 0x4D}, {0xFF9C, 0x4D}, {0xFF63, 0x45}, {0xFF9E, 0x45},
      {0xFF51, 0x68}, {0xFF96, 0x68}, {0xFF54, 0x6A}, {0xFF99, 0x6A}, {0xFF52, 0x6B},
      {0xFF97, 0x6B}, {0xFF53, 0x6C}, {0xFF98, 0x6C},
  };
  std::set<uint32_t> listed;
  for (const auto& row : rows) {
    const KeysymProperty* p = findKeysymProperty(row.keysym);
    ASSERT_NE(p, nullptr) << std::hex << row.keysym;
    EXPECT_EQ(p->code, 0);
    EXPECT_EQ(p->value, row.value) << std::hex << row.keysym;
    listed.insert(row.keysym);
  }
  EXPECT_EQ(listed.size(), 38u);
  // The table size equals the 38 distinct keysyms listed here, so the table holds no other row.
  EXPECT_EQ(kKeysymPropertyCount, 38);
  EXPECT_EQ(findKeysymProperty(0xFFC1), nullptr);  // F4
  // Exact keysyms only: no canonicalisation, nothing else on the page.
  EXPECT_EQ(findKeysymProperty(0x1000035), nullptr);
  // Every other keysym on the function-key page must miss, F4 included.
  for (uint32_t k = 0xFF00; k <= 0xFFFF; ++k)
    if (!listed.count(k)) {
      EXPECT_EQ(findKeysymProperty(k), nullptr) << std::hex << k;
    }
}

// The second initialisation must keep the same property entry (the same pointer, not a rebuilt
// copy), and the conversions must still resolve through the maps.
TEST_F(KeysymsTest, InitialisingAgainChangesNothing) {
  const KeysymProperty* right = findKeysymProperty(0xFF53);
  initialiseKeysymMaps();
  initialiseKeysymProperties();
  EXPECT_EQ(findKeysymProperty(0xFF53), right);
  EXPECT_EQ(unicodeToKeysym(0x104), 0x1A1u);
  EXPECT_EQ(canonicalKeysym(0xFFE2), 0xFFE1u);
}

}  // namespace
}  // namespace qovviewersdk

// The table builders and the pixel/colour conversions: rounding, byte
// order, limits and the cube tables, against the formulas.
#include "rfb/pixels/TransTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "rfb/pixels/ColourCube.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "support/pixels/PixelReference.h"

namespace {

using rfb::Colour;
using rfb::ColourWithAlpha;
using rfb::PixelFormat;

// Owns a table the builders fill.
struct Table {
  // Frees with delete[] a table the builders allocated. A borrowed buffer must be unhooked before
  // this runs, as the channel test does.
  ~Table() { delete[] bytes; }
  // Reads entry i at the width the builders use for outBpp, in host byte order. memcpy avoids
  // unaligned loads.
  uint32_t entry(size_t i, int outBpp) const {
    switch (rfb::transTableEntryBytes(outBpp)) {
      case 1:
        return bytes[i];
      case 2: {
        uint16_t v;
        memcpy(&v, bytes + 2 * i, 2);
        return v;
      }
      default: {
        uint32_t v;
        memcpy(&v, bytes + 4 * i, 4);
        return v;
      }
    }
  }
  uint8_t* bytes = nullptr;
};

// These big-endian formats make the builders store entries byte-swapped where the entry width
// calls for it.
const PixelFormat kRgb565Be(16, 16, true, true, 31, 63, 31, 11, 5, 0);
const PixelFormat kRgb888In24Be(24, 24, true, true, 255, 255, 255, 16, 8, 0);
const PixelFormat kRgb888Be(32, 24, true, true, 255, 255, 255, 16, 8, 0);

TEST(ColourConversionTest, ChannelsScaleWithRounding) {
  struct Case {
    PixelFormat pf;
    uint32_t pixel;
    ColourWithAlpha colour;
  } cases[] = {
      // 5 bits: 15 -> (15*255+15)/31 = 123, 16 -> 132; 6 bits: 32 -> 130.
      {PixelFormat::rgb565(), (15u << 11) | (32u << 5) | 16u, {123, 130, 132, 255}},
      {PixelFormat::rgb565(), 0xffff, {255, 255, 255, 255}},
      {PixelFormat::rgb222(), (1u << 4) | (2u << 2) | 3u, {85, 170, 255, 255}},
      {PixelFormat::littleEndianBGRA32(), 0x80102030, {0x10, 0x20, 0x30, 0x80}},
      {PixelFormat(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15), 0x7000, {0, 0, 0, 119}},
  };
  for (const Case& c : cases) {
    // Each case is checked in both directions, so these values must round-trip exactly.
    EXPECT_EQ(c.colour, rfb::colourFromPixel(c.pf, nullptr, c.pixel)) << c.pixel;
    EXPECT_EQ(c.pixel, rfb::pixelFromColour(c.pf, nullptr, c.colour)) << c.pixel;
  }
  // (c * max + 127) / 255: 128 into 5 bits is 16, 4 into 5 bits is 0.
  EXPECT_EQ(16u << 11, rfb::pixelFromColour(PixelFormat::rgb565(), nullptr, {128, 0, 4, 255}));
  // No alpha channel in the output: the alpha bits stay 0.
  EXPECT_EQ(0x00ffffffu,
            rfb::pixelFromColour(PixelFormat::rgb888(), nullptr, {255, 255, 255, 255}));
}

TEST(ColourConversionTest, ColourMapFormatsLookUpAndSearch) {
  rfb::ManagedColourMap map;
  map.resize(3);
  map.setColour(0, Colour(0, 0, 0));
  map.setColour(1, Colour(200, 10, 10));
  map.setColour(2, Colour(10, 200, 10));
  const PixelFormat& pal = PixelFormat::colourMap8();
  EXPECT_EQ(ColourWithAlpha(200, 10, 10, 255), rfb::colourFromPixel(pal, &map, 1));
  EXPECT_EQ(ColourWithAlpha(0, 0, 0, 255), rfb::colourFromPixel(pal, &map, 7));  // outside
  // Without a map, every index reads as black.
  EXPECT_EQ(ColourWithAlpha(0, 0, 0, 255), rfb::colourFromPixel(pal, nullptr, 1));
  // (20, 180, 0) lies nearer to (10, 200, 10) than to (200, 10, 10) or to black.
  EXPECT_EQ(2u, rfb::pixelFromColour(pal, &map, {20, 180, 0, 0}));
  // Without a map, the search answers 0.
  EXPECT_EQ(0u, rfb::pixelFromColour(pal, nullptr, {20, 180, 0, 0}));
}

// For 5 to 8 bits, (i * 255 + 15) / 31 gives 0, 8, 16, 25. For 3 to 8 bits, (i * 255 + 3) / 7
// gives 36, 73, 109 before the shift. Going down from 8 bits to 5, (i * 31 + 127) / 255 is 0 for i
// up to 3.
TEST(ChannelTableTest, EntriesFollowTheRangeFormulas) {
  struct Case {
    const char* name;
    int inMax, outMax, outShift;
    bool bigEndian;
    int bpp;
    int limit;  // -1: none
    std::vector<uint32_t> expected;
  } cases[] = {
      {"5 to 8 bits", 31, 255, 0, false, 32, -1, {0, 8, 16, 25}},
      {"8 to 5 bits", 255, 31, 11, false, 16, -1, {0, 0, 0, 0}},
      {"3 to 8 bits shifted", 7, 255, 16, false, 32, -1, {0, 36u << 16, 73u << 16, 109u << 16}},
      {"input max 0", 0, 255, 0, false, 32, -1, {0}},
      {"through a 2-bit limit", 255, 255, 0, false, 32, 3, {0, 0, 0, 0}},
      {"16-bit big-endian swaps", 1, 31, 11, true, 16, -1, {0, 0x00f8}},
      {"24-bit big-endian does not swap", 1, 255, 16, true, 24, -1, {0, 0x00ff0000}},
      {"32-bit big-endian reverses", 1, 255, 16, true, 32, -1, {0, 0x0000ff00}},
      {"limit max 0", 3, 255, 0, false, 8, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Four bytes for each input value, enough for the widest entry.
    std::vector<uint8_t> entries((c.inMax + 1) * 4);
    // Passed on only when c.limit >= 0, so a -1 never reaches the builder as a limit.
    const uint16_t limit = static_cast<uint16_t>(c.limit);
    rfb::initChannelTable(entries.data(), c.inMax, c.outMax, c.outShift, c.bigEndian, c.bpp,
                          c.limit >= 0 ? &limit : nullptr);
    Table t;
    // Borrows the vector's memory so entry() can read it. It is handed back before ~Table would
    // delete it.
    t.bytes = entries.data();
    for (size_t i = 0; i < c.expected.size(); i++)
      EXPECT_EQ(c.expected[i], t.entry(i, c.bpp)) << c.name << " entry " << i;
    t.bytes = nullptr;
  }
  // Through a limit of 3: 200 -> (200*3+127)/255 = 2 -> (2*255+1)/3 = 170.
  std::vector<uint8_t> entries(256);
  const uint16_t limit = 3;
  rfb::initChannelTable(entries.data(), 255, 255, 0, false, 8, &limit);
  EXPECT_EQ(170, entries[200]);
  // 255 goes to limit level 3 and back to 255, so the top value is kept.
  EXPECT_EQ(255, entries[255]);
}

TEST(RGBTablesTest, ChannelPartsFollowEachOther) {
  Table t;
  const PixelFormat& in = PixelFormat::rgb565();
  // Rgb565 into big-endian 32-bit: red entries first, then green, then blue, each part as long as
  // its input maximum plus one.
  rfb::initRGBTables(&t.bytes, in, kRgb888Be, nullptr);
  // Red 32 entries, green 64, blue 32; big-endian 32-bit entries.
  EXPECT_EQ(__builtin_bswap32(255u << 16), t.entry(31, 32));
  EXPECT_EQ(__builtin_bswap32(255u << 8), t.entry(32 + 63, 32));
  EXPECT_EQ(__builtin_bswap32(255u), t.entry(32 + 64 + 31, 32));
  // A second build replaces the first table.
  rfb::initRGBTables(&t.bytes, in, PixelFormat::rgb888(), nullptr);
  // A little-endian output stores the same value unswapped.
  EXPECT_EQ(255u << 16, t.entry(31, 32));
}

// Simple tables: entry i converts the pixel the machine reads as i, or
// index i of a 24- or 32-bit colour map.
TEST(SimpleTablesTest, EveryEntryMatchesTheReference) {
  rfb::ManagedColourMap map;
  map.resize(40);
  for (int i = 0; i < 40; i++) map.setColour(i, Colour(i * 6, 255 - i * 3, (i * 37) % 256));
  const PixelFormat limit(16, 12, false, true, 15, 15, 15, 8, 4, 0);
  struct Case {
    const char* name;
    PixelFormat in;
    PixelFormat out;
    const PixelFormat* limit;
  } cases[] = {
      {"bgr233 to rgb888", PixelFormat(), PixelFormat::rgb888(), nullptr},
      {"pal8 to 565 big-endian", PixelFormat::colourMap8(), kRgb565Be, nullptr},
      {"depth-6 map to 24 big-endian", PixelFormat(8, 6, false, false, 0, 0, 0, 0, 0, 0),
       kRgb888In24Be, nullptr},
      {"565 big-endian to bgra", kRgb565Be, PixelFormat::littleEndianBGRA32(), nullptr},
      {"555 big-endian to 888 big-endian", PixelFormat(16, 15, true, true, 31, 31, 31, 10, 5, 0),
       kRgb888Be, nullptr},
      {"map in 16 big-endian to bgr233", PixelFormat(16, 8, true, false, 0, 0, 0, 0, 0, 0),
       PixelFormat(), nullptr},
      {"argb4444 to bgra through a limit",
       PixelFormat(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15),
       PixelFormat::littleEndianBGRA32(), &limit},
      {"rgb888-ish 8-bit to map", PixelFormat::rgb222(), PixelFormat::colourMap8(), nullptr},
      {"555 above a depth of 15 to 888", PixelFormat(16, 15, false, true, 31, 31, 31, 11, 6, 1),
       PixelFormat::rgb888(), nullptr},
      {"222 above a depth of 6 to 565", PixelFormat(8, 6, false, true, 3, 3, 3, 6, 4, 2),
       PixelFormat::rgb565(), nullptr},
      {"map in 24 to 565", PixelFormat(24, 6, false, false, 0, 0, 0, 0, 0, 0),
       PixelFormat::rgb565(), nullptr},
      {"map in 32 big-endian to map in 16 big-endian",
       PixelFormat(32, 8, true, false, 0, 0, 0, 0, 0, 0),
       PixelFormat(16, 8, true, false, 0, 0, 0, 0, 0, 0), nullptr},
  };
  for (const Case& c : cases) {
    Table t;
    rfb::initSimpleTables(&t.bytes, c.in, &map, c.out, &map, c.limit);
    // Inputs wider than 16 bits are tabled by colour-map index, with 2 to the depth entries.
    // Narrower ones are tabled by every pixel value, with 2 to the bpp entries.
    const bool byIndex = c.in.bpp > 16;
    const uint32_t entries = 1u << (byIndex ? c.in.depth : c.in.bpp);
    // Map formats ignore pixel bits above the depth; true colour keeps all bits.
    const uint32_t indexMask = c.in.trueColour ? ~0u : (1u << c.in.depth) - 1;
    int wrong = 0;
    // Stops a case after three wrong entries to keep the output short.
    for (uint32_t i = 0; i < entries && wrong < 3; i++) {
      // Lays i out low byte first, so readPixel yields the pixel those bytes mean in the input's
      // byte order.
      uint8_t memory[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      const uint32_t p = (byIndex ? i : pixref::readPixel(c.in, memory)) & indexMask;
      ColourWithAlpha colour = pixref::colourOf(c.in, &map, p);
      if (c.limit) colour = pixref::throughLimit(*c.limit, colour);
      uint8_t expected[4] = {};
      pixref::writePixel(c.out, expected, pixref::pixelOf(c.out, &map, colour));
      uint8_t got[4] = {};
      const uint32_t entry = t.entry(i, c.out.bpp);
      // The entry is in host order. Only out.bpp / 8 bytes are compared, so the unused bytes of a
      // smaller entry do not count.
      memcpy(got, &entry, 4);
      if (memcmp(expected, got, c.out.bpp / 8) != 0) {
        ADD_FAILURE() << c.name << ": entry " << i;
        wrong++;
      }
    }
  }
}

TEST(SimpleTablesTest, IndicesAboveTheDepthRepeatTheMaskedOnes) {
  rfb::ManagedColourMap map;
  map.resize(64);
  for (int i = 0; i < 64; i++) map.setColour(i, Colour(i * 4, i, 255 - i));
  Table t;
  rfb::initSimpleTables(&t.bytes, PixelFormat(8, 6, false, false, 0, 0, 0, 0, 0, 0), &map,
                        PixelFormat::rgb888(), nullptr, nullptr);
  // Depth 6 leaves the top 2 bits unused, so entry 200 must equal entry 200 & 63 = 8.
  for (uint32_t i = 64; i < 256; i++) EXPECT_EQ(t.entry(i & 63, 32), t.entry(i, 32)) << i;
}

TEST(RGBCubeTablesTest, IdentityCubeEntriesAreCellOffsets) {
  rfb::ColourCube cube(6, 6, 6);
  Table t;
  rfb::initRGBCubeTables(&t.bytes, PixelFormat::rgb888(), PixelFormat::colourMap8(), &cube, &cube,
                         nullptr);
  // Collapses runs of equal entries in one 256-entry channel part into its list of distinct cell
  // offsets.
  auto distinct = [&](size_t first) {
    std::vector<uint32_t> values;
    for (size_t i = first; i < first + 256; i++)
      if (values.empty() || values.back() != t.entry(i, 8)) values.push_back(t.entry(i, 8));
    return values;
  };
  // Red levels step by 36 = 6 * 6 cells, green levels by 6 and blue levels by 1.
  EXPECT_EQ((std::vector<uint32_t>{0, 36, 72, 108, 144, 180}), distinct(0));
  EXPECT_EQ((std::vector<uint32_t>{0, 6, 12, 18, 24, 30}), distinct(256));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), distinct(512));
  // The cube part maps each cell onto itself.
  for (uint32_t j = 0; j < 216; j++) EXPECT_EQ(j, t.entry(768 + j, 8));
}

TEST(RGBCubeTablesTest, CubePartIsInTheOutputByteOrder) {
  rfb::ColourCube cube(2, 2, 2);
  Table t;
  const PixelFormat out(16, 3, true, false, 0, 0, 0, 0, 0, 0);
  rfb::initRGBCubeTables(&t.bytes, PixelFormat::rgb565(), out, &cube, &cube, nullptr);
  // For an rgb565 input, 32 red, 64 green and 32 blue channel entries come before the cube part.
  const size_t channels = 32 + 64 + 32;
  EXPECT_EQ(4u, t.entry(31, 16));  // a cell offset, not a pixel: no swap
  // The output is big-endian 16-bit, so each cell index is stored high byte first and reads back
  // in host order as j << 8.
  for (uint32_t j = 0; j < 8; j++) EXPECT_EQ(j << 8, t.entry(channels + j, 16));
}

TEST(RGBCubeTablesDeathTest, AMapThatIsNotOrthogonalStopsTheModule) {
  rfb::ManagedColourMap map;
  // Four entries with no cube behind them. initRGBCubeTables asserts that its map is orthogonal,
  // so this call aborts.
  map.resize(4);
  EXPECT_DEATH(
      {
        Table t;
        rfb::initRGBCubeTables(&t.bytes, PixelFormat::rgb888(), PixelFormat::colourMap8(), &map,
                               nullptr, nullptr);
      },
      "Assertion 'orthCM->isOrthogonal\\(\\)' failed");
}

}  // namespace

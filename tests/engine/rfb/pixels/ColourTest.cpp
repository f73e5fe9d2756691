/*
 * Tests for colour maps, the colour cube, colour-map pixel writing and colour parameters. The
 * managed map is driven through resize, setColours and setColour, then read back with lookup and
 * findNearest; lookup leaves its output untouched for a missing entry, so sentinel colours show
 * when nothing was written. The cube's findNearest reads a per-cell table that the cube fills and
 * tests may overwrite through cell. A recording subclass shows that the pixel codec clamps
 * channels before searching a map. The parameter tests cover hex text forms and the list that each
 * parameter joins through its head pointer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/pixels/Colour.h"
#include "rfb/pixels/ColourCube.h"
#include "rfb/pixels/ColourParameter.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/PixelCodec.h"

namespace {

using rfb::Colour;
using rfb::ColourWithAlpha;

// getValueStr hands back an owned array that unique_ptr<char[]> frees; a null result prints as
// "<null>" so a comparison fails readably instead of building a std::string from null.
std::string printed(plat::ConfigParameter& p) {
  std::unique_ptr<char[]> text(p.getValueStr());
  return text ? text.get() : "<null>";
}

// Counts parameterChanged calls, so a test can show that setParam never raises one.
class CountingListener : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(plat::ConfigParameter*) override { calls++; }
  int calls = 0;
};

// The cases sit around rounding boundaries: 32768 gives 127 but 32896 gives 128, and 256 gives 1
// but 128 gives 0.
TEST(ColourMapTest, SetColoursReduces16BitComponentsWithRounding) {
  struct Case {
    uint16_t in;
    int out;
  } cases[] = {{0, 0}, {257, 1}, {32768, 127}, {32896, 128}, {65535, 255}, {256, 1}, {128, 0}};
  rfb::ManagedColourMap map;
  // One entry per case, so entry i holds case i's result and nothing overwrites it.
  map.resize(static_cast<int>(sizeof cases / sizeof cases[0]));
  int i = 0;
  for (const Case& c : cases) {
    // Green and blue stay at 0 and 65535 to show each component is reduced on its own, to 0 and
    // 255.
    const uint16_t rgb[3] = {c.in, 0, 65535};
    map.setColours(i, 1, rgb);
    Colour got;
    map.lookup(i, &got);
    EXPECT_EQ(Colour(c.out, 0, 255), got) << "16-bit value " << c.in;
    i++;
  }
}

TEST(ColourMapTest, SetColoursSkipsOutOfRangeAndNonPositiveCounts) {
  rfb::ManagedColourMap map;
  map.resize(2);
  const uint16_t rgb[9] = {257, 514, 771, 1028, 1285, 1542, 65535, 65535, 65535};
  // The run starts inside the map, so entry 1 still takes the first triple (257, 514, 771), which
  // reads back as (1, 2, 3).
  map.setColours(1, 3, rgb);  // entries 2 and 3 do not exist
  map.setColours(0, 0, rgb);
  map.setColours(0, -1, rgb);
  // Entry 0 was never set, so reading black over the 9s proves resize filled it and that neither
  // the zero nor the negative count wrote to it.
  Colour c(9, 9, 9);
  map.lookup(0, &c);
  EXPECT_EQ(Colour(0, 0, 0), c);
  map.lookup(1, &c);
  EXPECT_EQ(Colour(1, 2, 3), c);
}

TEST(ColourMapTest, OutOfRangeIndicesAreIgnored) {
  rfb::ManagedColourMap map;
  map.resize(16);
  map.setColour(16, Colour(1, 1, 1));
  map.setColour(-1, Colour(1, 1, 1));
  map.setColour(15, Colour(7, 8, 9));
  // 42 is a sentinel: both out-of-range lookups must leave it as it was.
  Colour c(42, 42, 42);
  map.lookup(-1, &c);
  EXPECT_EQ(Colour(42, 42, 42), c);
  map.lookup(16, &c);
  EXPECT_EQ(Colour(42, 42, 42), c);
  map.lookup(15, &c);
  EXPECT_EQ(Colour(7, 8, 9), c);
}

TEST(ColourMapTest, ResizeReplacesEntriesWithBlack) {
  rfb::ManagedColourMap map;
  EXPECT_EQ(0, map.size());
  map.resize(16);
  map.setColour(3, Colour(1, 2, 3));
  map.resize(16);  // same size keeps the contents
  Colour c;
  map.lookup(3, &c);
  EXPECT_EQ(Colour(1, 2, 3), c);
  // A change of size blackens every entry, including entry 3 that held (1, 2, 3).
  map.resize(256);
  EXPECT_EQ(256, map.size());
  for (int i = 0; i < 256; i++) {
    Colour e(9, 9, 9);
    map.lookup(i, &e);
    ASSERT_EQ(Colour(0, 0, 0), e) << i;
  }
  map.resize(0);
  EXPECT_EQ(0, map.size());
  // With no entries, lookup(0) is out of range and leaves the 5s.
  c = Colour(5, 5, 5);
  map.lookup(0, &c);
  EXPECT_EQ(Colour(5, 5, 5), c);
}

TEST(ColourMapTest, FindNearestPrefersTheLowestIndexOnTies) {
  rfb::ManagedColourMap map;
  // An empty map still answers 0.
  EXPECT_EQ(0, map.findNearest(Colour(10, 10, 10)));
  map.resize(8);
  for (int i = 0; i < 8; i++) map.setColour(i, Colour(200, 200, 200));
  map.setColour(2, Colour(10, 10, 10));
  map.setColour(5, Colour(10, 10, 10));
  map.setColour(6, Colour(0, 0, 255));
  EXPECT_EQ(2, map.findNearest(Colour(10, 10, 10)));
  EXPECT_EQ(6, map.findNearest(Colour(0, 0, 250)));
  // White is equally far from every grey (200, 200, 200) entry, so the lowest such index, 0, wins.
  EXPECT_EQ(0, map.findNearest(Colour(255, 255, 255)));
  EXPECT_FALSE(map.isOrthogonal());
}

// Colours outside 0..255 (blending can briefly make them) are searched as
// if clamped onto the range, whatever their size: no overflow, and a far
// colour still finds its nearest entry rather than entry 0.
TEST(ColourMapTest, FindNearestClampsComponentsAtBothExtremes) {
  // Entries are black, white, red, cyan and blue; e.g. (-100000, -5, 70000) clamps to (0, 0, 255)
  // and finds blue at 4.
  rfb::ManagedColourMap map;
  map.resize(5);
  map.setColour(0, Colour(0, 0, 0));
  map.setColour(1, Colour(255, 255, 255));
  map.setColour(2, Colour(255, 0, 0));
  map.setColour(3, Colour(0, 255, 255));
  map.setColour(4, Colour(0, 0, 255));
  struct Case {
    Colour c;
    int index;
  } cases[] = {
      {{INT_MAX, INT_MAX, INT_MAX}, 1},
      {{INT_MIN, INT_MIN, INT_MIN}, 0},
      {{INT_MAX, INT_MIN, INT_MIN}, 2},
      {{INT_MIN, INT_MAX, INT_MAX}, 3},
      {{100000, 0, 0}, 2},
      {{-100000, -5, 70000}, 4},
      {{256, 256, 256}, 1},
      {{-1, -1, -1}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.index, map.findNearest(c.c)) << c.c.r << "," << c.c.g << "," << c.c.b;
}

// A 2x2x2 cube has 8 entries but the map holds 4, so only entries 0 to 3 are copied; index 3 is
// red level 0, green 1, blue 1.
TEST(ColourMapTest, CopyFromTakesEveryEntryItCanHold) {
  rfb::ColourCube cube(2, 2, 2);
  rfb::ManagedColourMap map;
  map.resize(4);
  map.copyFrom(cube);
  Colour c;
  map.lookup(3, &c);
  EXPECT_EQ(Colour(0, 255, 255), c);
}

TEST(ColourCubeTest, LookupSpreadsLevelsOverTheRange) {
  // Index is (r * 6 + g) * 6 + b with levels 51 apart (255 / 5): 36 is red level 1, 180 is red
  // level 5.
  rfb::ColourCube cube(6, 6, 6);
  EXPECT_EQ(216, cube.size());
  EXPECT_TRUE(cube.isOrthogonal());
  struct Case {
    int index;
    Colour colour;
  } cases[] = {{0, {0, 0, 0}},   {1, {0, 0, 51}},        {6, {0, 51, 0}},
               {36, {51, 0, 0}}, {215, {255, 255, 255}}, {180, {255, 0, 0}}};
  for (const Case& c : cases) {
    Colour got;
    cube.lookup(c.index, &got);
    EXPECT_EQ(c.colour, got) << c.index;
  }
  Colour untouched(1, 2, 3);
  cube.lookup(216, &untouched);
  cube.lookup(-1, &untouched);
  EXPECT_EQ(Colour(1, 2, 3), untouched);
}

TEST(ColourCubeTest, FindNearestAnswersTheCellsTableValue) {
  rfb::ColourCube cube(6, 6, 6);
  EXPECT_EQ(180, cube.findNearest(Colour(255, 0, 0)));
  EXPECT_EQ(1, cube.findNearest(Colour(0, 0, 40)));  // (5 * 40 + 127) / 255 = 1
  // Overwriting the cell shows findNearest returns the table's stored value rather than
  // recomputing the index.
  cube.cell(5, 0, 0) = 0xabcd;
  EXPECT_EQ(0xabcd, cube.findNearest(Colour(255, 0, 0)));
  // Components outside 0..255 land on the outer cells instead of outside the table.
  EXPECT_EQ(215, cube.findNearest(Colour(400, 300, 1000)));
  EXPECT_EQ(0, cube.findNearest(Colour(-50, -1, -300)));
}

TEST(ColourCubeTest, FindNearestClampsComponentsAtBothExtremes) {
  rfb::ColourCube cube(6, 6, 6);
  EXPECT_EQ(215, cube.findNearest(Colour(INT_MAX, INT_MAX, INT_MAX)));
  EXPECT_EQ(0, cube.findNearest(Colour(INT_MIN, INT_MIN, INT_MIN)));
  // Red and blue clamp to level 5 and green to 0, giving 5 * 36 + 5.
  EXPECT_EQ(5 * 36 + 5, cube.findNearest(Colour(INT_MAX, INT_MIN, INT_MAX)));
  EXPECT_EQ(5 * 6, cube.findNearest(Colour(INT_MIN, INT_MAX, INT_MIN)));
  // Many levels make (levels - 1) * component large even for modest colours.
  rfb::ColourCube fine(256, 256, 256);
  // Index r * 65536 + g * 256 + b: red and blue clamp to 255 and green to 0.
  EXPECT_EQ(255 * 65536 + 255, fine.findNearest(Colour(INT_MAX, -3, 1 << 30)));
}

TEST(ColourCubeTest, UnevenCellCountsAndBadSizes) {
  // Uneven levels: index (r * 3 + g) * 4 + b, and the middle of three green levels reads as 128.
  rfb::ColourCube cube(2, 3, 4);
  Colour c;
  cube.lookup((1 * 3 + 1) * 4 + 3, &c);
  EXPECT_EQ(Colour(255, 128, 255), c);
  EXPECT_EQ((1 * 3 + 2) * 4 + 0, cube.findNearest(Colour(255, 255, 0)));
  // Zero levels and a 4096-level cube are both refused by throwing.
  EXPECT_THROW(rfb::ColourCube(0, 2, 2), plat::Exception);
  EXPECT_THROW(rfb::ColourCube(4096, 4096, 4096), plat::Exception);
  // A default cube has no entries and answers 0.
  rfb::ColourCube empty;
  EXPECT_EQ(0, empty.size());
  EXPECT_EQ(0, empty.findNearest(Colour(1, 2, 3)));
}

// Records the colour each search is given.
class RecordingMap : public rfb::ManagedColourMap {
 public:
  // Records before delegating; searched is mutable because the override is const.
  int findNearest(const Colour& c) const override {
    searched.push_back(c);
    return rfb::ManagedColourMap::findNearest(c);
  }
  mutable std::vector<Colour> searched;
};

// Writing a colour-map pixel clamps the channels first, as writing a
// true-colour pixel does, so the map's search never sees them out of range.
TEST(PixelCodecTest, ColourMapPixelsClampChannelsBeforeTheSearch) {
  RecordingMap map;
  map.resize(2);
  map.setColour(1, Colour(255, 255, 255));
  const rfb::PixelCodec codec(rfb::PixelFormat::colourMap8(), &map);
  // Alpha is given extreme values too; the recorded searches show it plays no part in the chosen
  // colour.
  EXPECT_EQ(1u, codec.toPixel(ColourWithAlpha(INT_MAX, 300, 256, INT_MIN)));
  EXPECT_EQ(0u, codec.toPixel(ColourWithAlpha(INT_MIN, -1, -300, INT_MAX)));
  ASSERT_EQ(2u, map.searched.size());
  EXPECT_EQ(Colour(255, 255, 255), map.searched[0]);
  EXPECT_EQ(Colour(0, 0, 0), map.searched[1]);
  // True colour, for comparison: every channel at its extreme.
  const rfb::PixelCodec rgb(rfb::PixelFormat::rgb565(), nullptr);
  EXPECT_EQ(0xffffu, rgb.toPixel(ColourWithAlpha(INT_MAX, INT_MAX, INT_MAX, 0)));
  EXPECT_EQ(0u, rgb.toPixel(ColourWithAlpha(INT_MIN, INT_MIN, INT_MIN, 0)));
}

// Values print as six lowercase hex digits; setParam takes exactly six hex digits in either case
// and refuses anything else, including null.
TEST(ColourParameterTest, TextForms) {
  plat::ConfigParameter* head = nullptr;
  rfb::ColourParameter colour("SkinBackgroundColor", Colour(255, 255, 255), false, &head);
  EXPECT_EQ("ffffff", printed(colour));
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {{"ff8000", true},  {"FF8000", true},   {"fF8000", true},
               {"ff800", false},  {"ff80000", false}, {"", false},
               {"gg8000", false}, {"ff 800", false},  {"0xff80", false}};
  for (const Case& c : cases) {
    // Resetting to (1, 2, 3) before each case makes a refused text show the old value kept.
    colour.setValue(Colour(1, 2, 3));
    EXPECT_EQ(c.accepted, colour.setParam(c.text)) << c.text;
    EXPECT_EQ(c.accepted ? Colour(255, 128, 0) : Colour(1, 2, 3), colour.getValue()) << c.text;
  }
  EXPECT_FALSE(colour.setParam(nullptr));
  colour.setValue(Colour(10, 0, 171));
  // Shows zero padding and lowercase.
  EXPECT_EQ("0a00ab", printed(colour));
}

// The alpha form uses eight digits with alpha last, and refuses six, seven, nine or non-hex ones
// while keeping its value.
TEST(ColourParameterTest, WithAlphaTextForms) {
  plat::ConfigParameter* head = nullptr;
  rfb::ColourWithAlphaParameter colour("SkinButtonHoverHighlight",
                                       ColourWithAlpha(192, 192, 192, 128), false, &head);
  EXPECT_EQ("c0c0c080", printed(colour));
  EXPECT_TRUE(colour.setParam("0102AB80"));
  EXPECT_EQ(ColourWithAlpha(1, 2, 171, 128), colour.getValue());
  EXPECT_EQ("0102ab80", printed(colour));
  for (const char* bad : {"ffffff", "ffffff8", "ffffff800", "ffffffzz"}) {
    EXPECT_FALSE(colour.setParam(bad)) << bad;
    EXPECT_EQ(ColourWithAlpha(1, 2, 171, 128), colour.getValue()) << bad;
  }
}

TEST(ColourParameterTest, SetDoesNotTellTheListener) {
  // Each constructor puts its parameter at the front of the list through head, so the later one,
  // alpha, ends up first.
  plat::ConfigParameter* head = nullptr;
  rfb::ColourParameter colour("A", Colour(), false, &head);
  rfb::ColourWithAlphaParameter alpha("B", ColourWithAlpha(), true, &head);
  CountingListener listener;
  colour.setChangedCallback(&listener);
  alpha.setChangedCallback(&listener);
  EXPECT_TRUE(colour.setParam("123456"));
  EXPECT_TRUE(alpha.setParam("12345678"));
  EXPECT_EQ(0, listener.calls);
  EXPECT_EQ(&alpha, head);
  EXPECT_EQ(&colour, alpha.getNext());
  // The fourth constructor argument, true here and false for colour, is what isHidden reports.
  EXPECT_TRUE(alpha.isHidden());
}

}  // namespace

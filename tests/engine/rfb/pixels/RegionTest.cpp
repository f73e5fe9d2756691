// rfb::Region as an object: construction, clearing, setting boxes, grid
// expansion, and its wire and text forms.
#include "rfb/pixels/Region.h"

#include <gtest/gtest.h>

#include <vector>

#include "RegionOracle.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace region_test {

namespace {

using regiontest::checkInvariant;
using rfb::Region;
using rfb::RegionBox;

// Narrows each coordinate to int16_t, the width of a RegionBox field.
RegionBox box(int x1, int y1, int x2, int y2) {
  return RegionBox{int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
}

// Returns no boxes for an empty region. Otherwise it copies numRects boxes starting at rects().
std::vector<RegionBox> boxesOf(const Region& r) {
  if (r.isEmpty()) return {};
  return std::vector<RegionBox>(r.rects(), r.rects() + r.numRects());
}

TEST(RegionTest, EmptyForms) {
  Region fresh;
  EXPECT_EQ(fresh.numRects(), 0);
  // A default region has all-zero extents.
  EXPECT_EQ(fresh.extents(), box(0, 0, 0, 0));
  Region cleared(box(1, 2, 30, 40));
  cleared.clear();
  EXPECT_EQ(cleared.numRects(), 0);
  // clear leaves the extents collapsed at the old top-left corner (1, 2), not at the origin.
  EXPECT_EQ(cleared.extents(), box(1, 2, 1, 2));
  EXPECT_EQ(Region(box(5, 0, 5, 10)).numRects(), 0);  // x2 == x1
  EXPECT_EQ(Region(box(5, 9, 15, 3)).numRects(), 0);  // inverted
  EXPECT_EQ(Region(plat::Rect(0, 0, 0, 7)).numRects(), 0);

  // clear keeps a block of its own for reuse.
  Region two;
  // Two separate boxes in one band, so the region holds a block of two boxes.
  two.assignUnion(Region(box(0, 0, 1, 1)), Region(box(3, 0, 4, 1)));
  const rfb::RegionData* block = two.record().data;
  two.clear();
  // clear keeps the same block pointer.
  EXPECT_EQ(two.record().data, block);
  EXPECT_EQ(two.numRects(), 0);
  EXPECT_TRUE(checkInvariant(two));
}

TEST(RegionTest, ConstructionFromRectClamps) {
  // Each coordinate is clamped to the int16 range: -100000 becomes -32768, and 100000 and 70000
  // become 32767.
  const Region r(plat::Rect(-100000, 5, 100000, 70000));
  EXPECT_EQ(boxesOf(r), std::vector<RegionBox>{box(-32768, 5, 32767, 32767)});
  // A single box is kept in extents with no block.
  EXPECT_EQ(r.record().data, nullptr);
}

TEST(RegionTest, SetRects) {
  Region r;
  // n = 1 takes the extents argument and never reads the boxes.
  r.setRects(box(1, 1, 4, 4), 1, nullptr);
  EXPECT_EQ(boxesOf(r), std::vector<RegionBox>{box(1, 1, 4, 4)});
  const RegionBox boxes[] = {box(0, 0, 2, 1), box(5, 0, 7, 1), box(0, 1, 7, 3)};
  // Three boxes in two bands. The caller supplies the extents.
  r.setRects(box(0, 0, 7, 3), 3, boxes);
  EXPECT_EQ(boxesOf(r), std::vector<RegionBox>(boxes, boxes + 3));
  EXPECT_TRUE(checkInvariant(r));
  const rfb::RegionData* block = r.record().data;
  // n = 2 takes the first two boxes, the single band y 0-1.
  r.setRects(box(0, 0, 7, 1), 2, boxes);  // fits: the block is reused
  EXPECT_EQ(r.record().data, block);
  EXPECT_EQ(r.numRects(), 2);
  // n = 0 gives an empty region whatever boxes are passed.
  r.setRects(box(0, 0, 7, 1), 0, boxes);
  EXPECT_TRUE(r.isEmpty());
}

TEST(RegionTest, SetFromRectsClampsEachRectangle) {
  Region r;
  r.setFromRects(
      {plat::Rect(0, 0, 10, 10), plat::Rect(10, 0, 20, 10), plat::Rect(100000, 0, 100010, 10)});
  EXPECT_EQ(boxesOf(r), std::vector<RegionBox>{box(0, 0, 20, 10)});
  r.setFromRects({});
  EXPECT_TRUE(r.isEmpty());
}

TEST(RegionTest, CopyAndAssignmentOwnTheirBoxes) {
  Region a;
  a.assignUnion(Region(box(0, 0, 1, 1)), Region(box(3, 0, 4, 1)));
  Region b(a);
  Region c;
  c = a;
  Region& same = c;
  c = same;  // self-assignment is harmless
  // Copies get blocks of their own, so changing a afterwards leaves b and c as they were.
  EXPECT_NE(b.record().data, a.record().data);
  EXPECT_NE(c.record().data, a.record().data);
  EXPECT_TRUE(b.equals(a));
  EXPECT_TRUE(c.equals(a));
  a.translate(plat::Point(1, 1));
  EXPECT_FALSE(b.equals(a));
}

TEST(RegionTest, ExpandedToGrid) {
  struct Case {
    std::vector<RegionBox> in;
    int n;
    std::vector<RegionBox> out;
  } cases[] = {
      {{box(5, 5, 20, 20)}, 16, {box(0, 0, 32, 32)}},
      {{box(-5, -5, 1, 1)}, 16, {box(-16, -16, 16, 16)}},
      {{box(0, 0, 1, 1), box(40, 0, 41, 1)}, 16, {box(0, 0, 16, 16), box(32, 0, 48, 16)}},
      {{box(32760, 32760, 32767, 32767)}, 16, {box(32752, 32752, 32767, 32767)}},  // clamped
      {{box(3, 4, 5, 6)}, 1, {box(3, 4, 5, 6)}},
      {{}, 8, {}},
  };
  // Each input is built by repeated in-place unions. The cases cover negative corners rounding to
  // -16, cells cut off at 32767 because 32768 does not fit in 16 bits, n = 1 leaving boxes as they
  // are, and an empty input staying empty.
  for (const Case& c : cases) {
    Region r;
    for (const RegionBox& b : c.in) r.assignUnion(r, Region(b));
    const Region grid = r.expandedToGrid(c.n);
    EXPECT_EQ(boxesOf(grid), c.out) << regiontest::describe(grid.record());
    EXPECT_TRUE(checkInvariant(grid));
  }
}

TEST(RegionTest, DebugPrint) {
  struct Case {
    Region r;
    const char* text;
  } cases[] = {
      {Region(box(1, 2, 3, 4)), "num rects   1 extents 1,2 to 3,4\n    rect 1,2 to 3,4\n"},
      {Region(), "num rects   0 extents 0,0 to 0,0\n"},
      {Region(box(-7, -8, -1, 0)), "num rects   1 extents -7,-8 to -1,0\n    rect -7,-8 to -1,0\n"},
  };
  // Format: "num rects", the count right-aligned in three places, the extents as x1,y1 to x2,y2,
  // then one indented "rect" line per box.
  for (const Case& c : cases) EXPECT_STREQ(c.r.debugPrint().c_str(), c.text);
  Region two;
  two.assignUnion(Region(box(0, 0, 1, 1)), Region(box(3, 0, 4, 1)));
  EXPECT_STREQ(two.debugPrint().c_str(),
               "num rects   2 extents 0,0 to 4,1\n"
               "    rect 0,0 to 1,1\n"
               "    rect 3,0 to 4,1\n");
}

}  // namespace

}  // namespace region_test

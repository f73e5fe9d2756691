// The region core's edge cases: shapes of results, block growth and
// trimming, translation at the 16-bit limits, containment edges, and the
// broken state after an allocation failure.
#include "rfb/pixels/RegionCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "RegionOracle.h"
#include "rfb/pixels/Region.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace region_core_test {

namespace {

using regiontest::checkInvariant;
using rfb::Region;
using rfb::RegionBox;
using rfb::RegionRec;

RegionBox box(int x1, int y1, int x2, int y2) {
  return RegionBox{int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
}

std::vector<RegionBox> boxesOf(const Region& r) {
  if (r.isEmpty()) return {};
  return std::vector<RegionBox>(r.rects(), r.rects() + r.numRects());
}

Region unionOf(std::initializer_list<RegionBox> boxes) {
  Region r;
  for (const RegionBox& b : boxes) EXPECT_TRUE(r.assignUnion(r, Region(b)));
  return r;
}

// A record that frees its block when it goes out of scope.
struct ScopedRec : RegionRec {
  ScopedRec() : RegionRec{rfb::rgnEmptyBox(), rfb::rgnEmptyData()} {}
  ~ScopedRec() { rfb::rgnFreeData(this); }
};

TEST(RegionCoreTest, ResultShapes) {
  struct Case {
    const char* what;
    Region result;
    std::vector<RegionBox> boxes;
    bool ownBlock;
  };
  Region r1 = unionOf({box(0, 0, 10, 10), box(20, 0, 30, 10)});
  Region r2(r1);
  r2.assignUnion(r2, Region(box(0, 10, 30, 20)));
  Region r3;
  r3.assignSubtract(Region(box(0, 0, 10, 10)), Region(box(2, 2, 8, 8)));
  Region r4;
  r4.assignIntersect(Region(box(0, 0, 10, 10)), Region(box(20, 20, 30, 30)));
  Case cases[] = {
      {"side by side merge",
       unionOf({box(0, 0, 10, 10), box(10, 0, 20, 10)}),
       {box(0, 0, 20, 10)},
       false},
      {"stacked bands coalesce",
       unionOf({box(0, 0, 10, 10), box(0, 10, 10, 20)}),
       {box(0, 0, 10, 20)},
       false},
      {"two boxes, one band", r1, {box(0, 0, 10, 10), box(20, 0, 30, 10)}, true},
      {"bands of two and one",
       r2,
       {box(0, 0, 10, 10), box(20, 0, 30, 10), box(0, 10, 30, 20)},
       true},
      {"hole punched",
       r3,
       {box(0, 0, 10, 2), box(0, 2, 2, 8), box(8, 2, 10, 8), box(0, 8, 10, 10)},
       true},
      {"disjoint intersection", r4, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(checkInvariant(c.result));
    EXPECT_EQ(boxesOf(c.result), c.boxes);
    EXPECT_EQ(c.result.record().data != nullptr && c.result.record().data->size != 0, c.ownBlock);
  }
  EXPECT_EQ(r4.record().data, rfb::rgnEmptyData());
  EXPECT_FALSE(r4.isBroken());
}

TEST(RegionCoreTest, BlockGrowth) {
  struct Case {
    int used, request, newSize;
  } cases[] = {
      {600, 1, 850},  // past 500 boxes a single box adds 250
      {100, 1, 200},  // below that it doubles
      {100, 7, 107},  // other requests add exactly what was asked
      {1, 1, 2},
  };
  for (const Case& c : cases) {
    ScopedRec r;
    ASSERT_TRUE(rfb::rgnRectAlloc(&r, c.used));  // shared block: exactly that room
    EXPECT_EQ(r.data->size, c.used);
    r.data->numRects = c.used;
    for (int i = 0; i < c.used; i++) r.data->boxes()[i] = box(i, 0, i + 1, 1);
    ASSERT_TRUE(rfb::rgnRectAlloc(&r, c.request));
    EXPECT_EQ(r.data->size, c.newSize) << c.used << "+" << c.request;
    EXPECT_EQ(r.data->boxes()[c.used - 1], box(c.used - 1, 0, c.used, 1));  // contents kept
  }
  // Without a block the extents become the first box.
  ScopedRec one;
  one.extents = box(1, 2, 3, 4);
  one.data = nullptr;
  ASSERT_TRUE(rfb::rgnRectAlloc(&one, 4));
  EXPECT_EQ(one.data->size, 5);
  EXPECT_EQ(one.data->numRects, 1);
  EXPECT_EQ(one.data->boxes()[0], box(1, 2, 3, 4));
}

// `count` one-pixel boxes side by side at even x in one band of height h.
Region comb(int count, int h) {
  std::vector<RegionBox> boxes;
  for (int i = 0; i < count; i++) boxes.push_back(box(2 * i, 0, 2 * i + 1, h));
  Region r;
  r.setRects(box(0, 0, 2 * count - 1, h), count, boxes.data());
  return r;
}

TEST(RegionCoreTest, TrimsBlocksLessThanHalfUsed) {
  // Intersecting with a two-box region keeps the first 20 teeth; the block
  // was sized for twice the larger input.
  const Region cut = unionOf({box(0, 0, 39, 1), box(100, 0, 101, 1)});
  Region from32, from20;
  ASSERT_TRUE(from32.assignIntersect(comb(32, 2), cut));
  ASSERT_TRUE(from20.assignIntersect(comb(20, 2), cut));
  ASSERT_EQ(from32.numRects(), 20);
  ASSERT_EQ(from20.numRects(), 20);
  EXPECT_EQ(from32.record().data->size, 20);  // 20 of 64: trimmed
  EXPECT_EQ(from20.record().data->size, 40);  // 20 of 40: kept
  EXPECT_TRUE(checkInvariant(from32));
}

TEST(RegionCoreTest, TranslateAtTheLimits) {
  struct Case {
    std::initializer_list<RegionBox> boxes;
    int dx, dy;
    std::vector<RegionBox> expected;
  } cases[] = {
      {{box(32000, 0, 32700, 10)}, 1000, 0, {}},
      {{box(32000, 0, 32700, 10)}, 500, 0, {box(32500, 0, 32767, 10)}},
      {{box(-32000, 0, -31000, 10)}, -1000, 0, {box(-32768, 0, -32000, 10)}},
      {{box(0, -32000, 10, -31000)}, 0, -2000, {}},
      {{box(0, 0, 10, 10)}, 2147483647, 0, {}},  // no overflow in the sums
      // A far box leaves the range; the one left becomes a block-less region.
      {{box(32000, 0, 32100, 10), box(32600, 20, 32700, 30)}, 700, 0, {box(32700, 0, 32767, 10)}},
      // Both boxes stay, one clipped; the extents follow.
      {{box(32000, 0, 32100, 10), box(32600, 20, 32700, 30)},
       100,
       5,
       {box(32100, 5, 32200, 15), box(32700, 25, 32767, 35)}},
  };
  for (const Case& c : cases) {
    Region r = unionOf(c.boxes);
    r.translate(plat::Point(c.dx, c.dy));
    EXPECT_TRUE(checkInvariant(r));
    EXPECT_EQ(boxesOf(r), c.expected) << regiontest::describe(r.record());
    EXPECT_TRUE(!c.expected.empty() || r.record().data == rfb::rgnEmptyData());
  }
}

TEST(RegionCoreTest, ContainmentAtEdges) {
  const Region r = unionOf({box(0, 0, 10, 10), box(20, 0, 30, 10), box(0, 10, 30, 20)});
  struct Case {
    int x, y;
    bool in;
  } points[] = {{0, 0, true},    {9, 9, true},   {10, 5, false}, {20, 5, true},
                {30, 15, false}, {29, 19, true}, {5, 20, false}, {-1, 0, false}};
  for (const Case& c : points)
    EXPECT_EQ(r.contains(plat::Point(c.x, c.y)), c.in) << c.x << "," << c.y;

  struct RectCase {
    RegionBox b;
    rfb::RegionPlacement placement;
  } rects[] = {
      {box(0, 0, 10, 20), rfb::kRegionInside},       {box(12, 2, 18, 8), rfb::kRegionOutside},
      {box(5, 5, 25, 15), rfb::kRegionPartlyInside}, {box(40, 40, 50, 50), rfb::kRegionOutside},
      {box(0, 10, 30, 20), rfb::kRegionInside},      {box(25, 5, 35, 15), rfb::kRegionPartlyInside},
  };
  for (const RectCase& c : rects) EXPECT_EQ(r.placement(c.b), c.placement);
  const Region one(box(0, 0, 10, 10));
  EXPECT_EQ(one.placement(box(2, 2, 5, 5)), rfb::kRegionInside);
  EXPECT_EQ(one.placement(box(5, 5, 15, 15)), rfb::kRegionPartlyInside);
  EXPECT_EQ(Region().placement(box(0, 0, 1, 1)), rfb::kRegionOutside);
}

TEST(RegionCoreTest, EqualityComparesExtentsOfEmptyRegions) {
  Region moved(box(5, 5, 10, 10));
  moved.clear();  // empty at (5, 5)
  EXPECT_TRUE(moved.isEmpty());
  EXPECT_FALSE(moved.equals(Region()));
  EXPECT_TRUE(Region().equals(Region()));
  EXPECT_TRUE(unionOf({box(0, 0, 1, 1), box(5, 0, 6, 1)})
                  .equals(unionOf({box(5, 0, 6, 1), box(0, 0, 1, 1)})));
}

TEST(RegionCoreTest, SetFromRectsTruncatesAndKeepsOrder) {
  ScopedRec r;
  const int32_t two[] = {0, 0, 10, 10, 65536 + 20, 0, 30, 10};
  ASSERT_TRUE(rfb::rgnSetFromRects(&r, 2, two));
  ASSERT_EQ(rfb::rgnNumRects(&r), 2);
  EXPECT_EQ(rfb::rgnRects(&r)[1], box(20, 0, 30, 10));  // 65556 truncated to 20
  EXPECT_EQ(r.extents, box(0, 0, 30, 10));
  const int32_t one[] = {1, 2, 3, 4};
  ASSERT_TRUE(rfb::rgnSetFromRects(&r, 1, one));
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.extents, box(1, 2, 3, 4));
  ASSERT_TRUE(rfb::rgnSetFromRects(&r, 0, nullptr));
  EXPECT_EQ(rfb::rgnNumRects(&r), 0);
}

// Allocation failure injection through the core's reallocation seam.
int gAllocationsLeft = -1;  // -1: never fail
void* failingRealloc(void* block, size_t bytes) {
  if (gAllocationsLeft == 0) return nullptr;
  if (gAllocationsLeft > 0) gAllocationsLeft--;
  return std::realloc(block, bytes);
}

class RegionAllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = rfb::rgnSetReallocator(failingRealloc); }
  void TearDown() override {
    gAllocationsLeft = -1;
    rfb::rgnSetReallocator(previous_);
  }
  rfb::RegionReallocFn previous_ = nullptr;
};

// A tall box beside a column of small boxes: the union has more boxes than
// the first guess, so it must grow while running.
Region column(int count) {
  Region r;
  for (int i = 0; i < count; i++) r.assignUnion(r, Region(box(5, 2 * i, 6, 2 * i + 1)));
  return r;
}

TEST_F(RegionAllocationFailureTest, BrokenDestinationStaysBrokenUntilGivenAValue) {
  const Region a = unionOf({box(0, 0, 10, 10), box(20, 0, 30, 10)});
  const Region b = unionOf({box(5, 5, 25, 25), box(40, 0, 50, 5)});
  Region dst(a);
  gAllocationsLeft = 0;
  EXPECT_FALSE(dst.assignUnion(a, b));
  gAllocationsLeft = -1;
  EXPECT_TRUE(dst.isBroken());
  EXPECT_TRUE(dst.isEmpty());
  EXPECT_EQ(dst.extents(), box(0, 0, 0, 0));
  EXPECT_FALSE(dst.assignUnion(dst, a));
  EXPECT_TRUE(dst.isBroken());
  dst = a;  // a copy of a region with boxes repairs it
  EXPECT_FALSE(dst.isBroken());
  EXPECT_TRUE(dst.equals(a));
}

TEST_F(RegionAllocationFailureTest, BrokenInputsPropagate) {
  Region broken(box(0, 0, 5, 5));
  gAllocationsLeft = 0;
  broken.assignUnion(broken, Region(box(10, 10, 20, 20)));
  gAllocationsLeft = -1;
  ASSERT_TRUE(broken.isBroken());
  const Region some = unionOf({box(0, 0, 10, 10), box(20, 0, 30, 10)});
  struct Case {
    const char* what;
    bool (Region::*op)(const Region&, const Region&);
    const Region* a;
    const Region* b;
    bool broken;
  } cases[] = {
      {"union broken | x", &Region::assignUnion, &broken, &some, true},
      {"union x | broken", &Region::assignUnion, &some, &broken, true},
      {"intersect broken & x", &Region::assignIntersect, &broken, &some, true},
      {"intersect x & broken", &Region::assignIntersect, &some, &broken, true},
      {"subtract x - broken", &Region::assignSubtract, &some, &broken, true},
      // The minuend decides: a copy of the broken minuend.
      {"subtract broken - x", &Region::assignSubtract, &broken, &some, true},
  };
  for (const Case& c : cases) {
    Region dst(some);
    (dst.*c.op)(*c.a, *c.b);
    EXPECT_EQ(dst.isBroken(), c.broken) << c.what;
    EXPECT_TRUE(dst.isEmpty()) << c.what;
  }
}

TEST_F(RegionAllocationFailureTest, FailureWhileGrowingFreesEverything) {
  const Region tall(box(0, 0, 1, 100));
  const Region col = column(20);
  for (bool inPlace : {false, true}) {
    Region dst(col);       // dst has a block of its own when in place
    gAllocationsLeft = 1;  // the first block succeeds, growing fails
    const bool ok = inPlace ? dst.assignUnion(dst, tall) : dst.assignUnion(tall, col);
    gAllocationsLeft = -1;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(dst.isBroken());
  }
  // Without injected failures the same union is fine (and larger than its guess).
  Region dst;
  ASSERT_TRUE(dst.assignUnion(tall, col));
  EXPECT_GT(dst.numRects(), 2 * col.numRects());
  EXPECT_TRUE(checkInvariant(dst));
}

TEST_F(RegionAllocationFailureTest, SetRectsReportsOnStderr) {
  const RegionBox boxes[] = {box(0, 0, 1, 1), box(2, 0, 3, 1)};
  Region r;
  gAllocationsLeft = 0;
  ::testing::internal::CaptureStderr();
  r.setRects(box(0, 0, 3, 1), 2, boxes);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to re-allocate data");
  gAllocationsLeft = -1;
  EXPECT_TRUE(r.isBroken());
}

}  // namespace

}  // namespace region_core_test

// Region operations against a brute-force bitmap on seeded random rectangle
// sets, with the band invariant checked after every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "RegionOracle.h"
#include "rfb/pixels/Region.h"

namespace {

using regiontest::Bitmap;
using regiontest::checkInvariant;
using regiontest::randomRegion;
using rfb::Region;

// The three set operations under test, each with a Region method and a Bitmap operator.
enum class Op { kUnion, kIntersect, kSubtract };
// Which record receives the result: a fresh one, one holding stale boxes,
// or one of the inputs.
enum class Dest { kFresh, kStale, kIsA, kIsB };

// Operation name for trace messages.
const char* name(Op op) {
  return op == Op::kUnion ? "union" : op == Op::kIntersect ? "intersect" : "subtract";
}

// Returns what the assign method reports; every test expects true.
bool apply(Op op, Region& dst, const Region& a, const Region& b) {
  switch (op) {
    case Op::kUnion:
      return dst.assignUnion(a, b);
    case Op::kIntersect:
      return dst.assignIntersect(a, b);
    case Op::kSubtract:
      return dst.assignSubtract(a, b);
  }
  // Reached only for a value that is not one of the three enumerators.
  return false;
}

// The brute-force answer for op, worked out pixel by pixel.
Bitmap expected(Op op, const Bitmap& a, const Bitmap& b) {
  switch (op) {
    case Op::kUnion:
      return a | b;
    case Op::kIntersect:
      return a & b;
    case Op::kSubtract:
      return a - b;
  }
  return Bitmap();
}

TEST(RegionOracleTest, SetOperationsMatchBitmap) {
  std::mt19937 rng(20240601);
  // Counts start at 0, so empty inputs are covered on either side.
  std::uniform_int_distribution<int> boxCount(0, 12);
  for (int round = 0; round < 300; round++) {
    Bitmap bitsA, bitsB;
    // Side 64 keeps every box within the Bitmap window.
    const Region a = randomRegion(rng, boxCount(rng), 64, &bitsA);
    const Region b = randomRegion(rng, boxCount(rng), 64, &bitsB);
    ASSERT_TRUE(checkInvariant(a));
    ASSERT_EQ(Bitmap::of(a), bitsA);
    for (Op op : {Op::kUnion, Op::kIntersect, Op::kSubtract}) {
      for (Dest dest : {Dest::kFresh, Dest::kStale, Dest::kIsA, Dest::kIsB}) {
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " " << name(op) << " dest " << static_cast<int>(dest));
        // Fresh copies are made on each pass, because kIsA and kIsB write the result over one of
        // the inputs.
        Region inA(a), inB(b);
        // Drawn on every pass, so it also advances rng and each pass gets different later draws.
        Region stale = randomRegion(rng, 5, 64, nullptr);
        // kStale starts from a region that already holds boxes, so leftover boxes from it would
        // show up in the result. kIsA and kIsB allocate nothing.
        Region* dst = dest == Dest::kFresh   ? new Region()
                      : dest == Dest::kStale ? new Region(stale)
                                             : nullptr;
        // For kIsA and kIsB, out is the same object as one of the operands, so the operation
        // writes into its own input.
        Region& out = dst ? *dst : dest == Dest::kIsA ? inA : inB;
        EXPECT_TRUE(apply(op, out, inA, inB));
        EXPECT_TRUE(checkInvariant(out));
        // The result must match the bitmap for every destination kind.
        EXPECT_EQ(Bitmap::of(out), expected(op, bitsA, bitsB));
        // The input that was not the destination is untouched.
        EXPECT_TRUE(&out == &inA || inA.equals(a));
        EXPECT_TRUE(&out == &inB || inB.equals(b));
        // dst is null for kIsA and kIsB, and deleting a null pointer does nothing.
        delete dst;
      }
    }
    // An operation of a region with itself.
    Region self(a), out;
    // Both operands are the same object, so the aliasing happens on the input side.
    EXPECT_TRUE(out.assignUnion(self, self));
    EXPECT_TRUE(out.equals(a));
    EXPECT_TRUE(out.assignIntersect(self, self));
    // An empty a gives an empty result that may differ from a in form, so any empty result is also
    // accepted.
    EXPECT_TRUE(out.equals(a) || (a.isEmpty() && out.isEmpty()));
    EXPECT_TRUE(out.assignSubtract(self, self));
    // Subtracting a region from itself must give an empty region, whatever a holds.
    EXPECT_TRUE(out.isEmpty());
  }
}

TEST(RegionOracleTest, ResultsAreCanonicalWhateverTheOrder) {
  // The same pixel set, built from the same boxes in two orders and through
  // subtraction of the complement, gives equal regions box for box.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    std::vector<plat::Rect> rects;
    // Boxes reach at most 40 + 20 = 60, which stays inside the rectangle (-10, -10)-(100, 100)
    // used below.
    std::uniform_int_distribution<int> pos(0, 40);
    std::uniform_int_distribution<int> len(1, 20);
    for (int i = 0; i < 10; i++) {
      const int x = pos(rng), y = pos(rng);
      rects.push_back(plat::Rect(x, y, x + len(rng), y + len(rng)));
    }
    Region forward, backward;
    // The form is canonical, so the reversed order must give the same boxes one for one, not just
    // the same pixels.
    forward.setFromRects(rects);
    std::reverse(rects.begin(), rects.end());
    backward.setFromRects(rects);
    EXPECT_TRUE(forward.equals(backward)) << regiontest::describe(forward.record()) << "\n"
                                          << regiontest::describe(backward.record());
    // hole is all minus forward, and back is all minus hole. Since all covers every box, back must
    // be forward box for box.
    Region all(plat::Rect(-10, -10, 100, 100)), hole, back;
    ASSERT_TRUE(hole.assignSubtract(all, forward));
    ASSERT_TRUE(back.assignSubtract(all, hole));
    // The empty case is accepted as well.
    EXPECT_TRUE(back.equals(forward) || forward.isEmpty());
  }
}

TEST(RegionOracleTest, ContainmentMatchesBitmap) {
  std::mt19937 rng(99);
  // Test boxes start in [-4, 67] and are up to 24 wide, so they often stick out of the region's
  // [0, 64). They end before 92, still inside the window.
  std::uniform_int_distribution<int> pos(-4, 67);
  std::uniform_int_distribution<int> len(1, 24);
  for (int round = 0; round < 100; round++) {
    Bitmap bits;
    // 1 to 10 boxes, so r is never empty.
    const Region r = randomRegion(rng, 1 + round % 10, 64, &bits);
    // Probes run two pixels past each side of [0, 64).
    for (int y = -2; y < 66; y++) {
      for (int x = -2; x < 66; x++) {
        rfb::RegionBox holder;
        // holder is only checked when the point is inside.
        const bool in = rfb::rgnContainsPoint(&r.record(), x, y, &holder);
        ASSERT_EQ(in, bits.get(x, y)) << x << "," << y;
        ASSERT_EQ(r.contains(plat::Point(x, y)), in);
        // A point reported inside must lie in the box rgnContainsPoint wrote to holder.
        EXPECT_TRUE(!in || (x >= holder.x1 && x < holder.x2 && y >= holder.y1 && y < holder.y2));
      }
    }
    for (int i = 0; i < 50; i++) {
      const int x = pos(rng), y = pos(rng);
      const rfb::RegionBox box = {int16_t(x), int16_t(y), int16_t(x + len(rng)),
                                  int16_t(y + len(rng))};
      Bitmap boxBits;
      boxBits.fill(box.x1, box.y1, box.x2, box.y2);
      const long inside = (boxBits & bits).count(), total = boxBits.count();
      // No covered pixels means outside, all of them means inside, anything else means partly
      // inside. For example, a 4x4 box with 5 of its 16 pixels in r is partly inside.
      const rfb::RegionPlacement want = inside == 0       ? rfb::kRegionOutside
                                        : inside == total ? rfb::kRegionInside
                                                          : rfb::kRegionPartlyInside;
      EXPECT_EQ(r.placement(box), want) << box.x1 << "," << box.y1 << "-" << box.x2 << "," << box.y2
                                        << " in " << regiontest::describe(r.record());
    }
  }
}

TEST(RegionOracleTest, TranslateMatchesBitmap) {
  std::mt19937 rng(5);
  // Shifts of at most 20 move [0, 64) to somewhere within [-20, 84), still inside the window.
  std::uniform_int_distribution<int> delta(-20, 20);
  for (int round = 0; round < 200; round++) {
    Bitmap bits;
    Region r = randomRegion(rng, 1 + round % 8, 64, &bits);
    const int dx = delta(rng), dy = delta(rng);
    // The translation is done in place. The result must still keep the invariant and match the
    // shifted bitmap.
    r.translate(plat::Point(dx, dy));
    EXPECT_TRUE(checkInvariant(r));
    EXPECT_EQ(Bitmap::of(r), bits.translated(dx, dy));
  }
}

TEST(RegionOracleTest, ExpandedToGridCoversEveryTouchedCell) {
  std::mt19937 rng(11);
  for (int round = 0; round < 100; round++) {
    Bitmap bits;
    Region r = randomRegion(rng, 1 + round % 6, 64, &bits);
    r.translate(plat::Point(-16, -16));  // negative coordinates too
    bits = bits.translated(-16, -16);
    // n runs from 1 to 9, which includes n = 1 and widths that are not powers of two.
    const int n = 1 + round % 9;
    const Region grid = r.expandedToGrid(n);
    EXPECT_TRUE(checkInvariant(grid));
    Bitmap want;
    for (int y = Bitmap::kMin; y < Bitmap::kMax; y++)
      for (int x = Bitmap::kMin; x < Bitmap::kMax; x++)
        if (bits.get(x, y)) {
          // Rounds down to a multiple of n, negative numbers included. With x = -5 and n = 4, -5 %
          // 4 is -1, (-1 + 4) % 4 is 3, so cx = -8 and the cell [-8, -4) holds -5.
          const int cx = x - ((x % n) + n) % n, cy = y - ((y % n) + n) % n;
          // Each touched pixel marks its whole n-by-n cell. Cells end before 48 + 9, inside the
          // window.
          want.fill(cx, cy, cx + n, cy + n);
        }
    EXPECT_EQ(Bitmap::of(grid), want) << "n " << n;
  }
}


// A record that frees its block when it goes out of scope.
struct ScopedRec : rfb::RegionRec {
  // Starts as the empty record built from rgnEmptyBox and rgnEmptyData, a valid destination for
  // rgnCopy and rgnUnion.
  ScopedRec() : rfb::RegionRec{rfb::rgnEmptyBox(), rfb::rgnEmptyData()} {}
  // Releases the record's block through rgnFreeData when the reference goes out of scope.
  ~ScopedRec() { rfb::rgnFreeData(this); }
};

// The form subject takes before the unions begin.
enum class Start { kEmpty, kManyBoxes, kUnmergedBands };

TEST(RegionOracleTest, GatheredUnionsMatchOneAtATime) {
  // Single boxes united into a region of many boxes are gathered and folded
  // in on the next read; every read must see the record that one union at
  // a time through the core gives, box for box.
  struct Case {
    const char* what;
    Start start;
    int count;     // boxes united
    int offset;    // coordinates in [offset, offset + side)
    int side;
    int maxLen;
    // 0 means the copy is only compared at the end; otherwise a copy is compared whenever i %
    // readEvery == 0.
    int readEvery;  // a copy is read and compared every this many boxes (0: at the end)
  } cases[] = {
      {"scattered over a screen", Start::kEmpty, 1000, 0, 1920, 32, 0},
      {"dense, mostly merging", Start::kEmpty, 600, -32, 128, 40, 0},
      {"read in between", Start::kEmpty, 700, -32, 128, 12, 37},
      {"past the most gathered at once", Start::kEmpty, 2500, 0, 512, 48, 0},
      {"onto a region of many boxes", Start::kManyBoxes, 400, -32, 128, 8, 50},
      {"whole 16-bit range", Start::kEmpty, 500, -32768, 65535, 20000, 0},
      {"unmerged bands are never gathered", Start::kUnmergedBands, 300, -32, 128, 10, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded by count, so each case draws its own repeatable sequence.
    std::mt19937 rng(static_cast<unsigned>(c.count));
    std::uniform_int_distribution<int> pos(c.offset, c.offset + c.side - 1);
    std::uniform_int_distribution<int> len(1, c.maxLen);
    Region subject;
    ScopedRec reference;
    Bitmap pixels;
    if (c.start == Start::kManyBoxes) {
      // 60 random boxes in [0, 96). The assertion makes sure the case really starts from more than
      // 64 boxes.
      subject = randomRegion(rng, 60, 96, &pixels);
      ASSERT_GT(subject.numRects(), 64);
    } else if (c.start == Start::kUnmergedBands) {
      // 70 one-pixel teeth in two touching bands with the same spans: sound,
      // but not the form unions give.
      std::vector<rfb::RegionBox> teeth;
      // Box i of each band is x [2i, 2i + 1). So i = 0 gives 0-1 and i = 34 gives 68-69, which
      // makes the extents 0,0-69,2. The bands y 0-1 and 1-2 have identical spans, which
      // checkInvariant rejects as unmerged.
      for (int band = 0; band < 2; band++)
        for (int i = 0; i < 35; i++)
          teeth.push_back({int16_t(2 * i), int16_t(band), int16_t(2 * i + 1), int16_t(band + 1)});
      subject.setRects({0, 0, 69, 2}, 70, teeth.data());
    }
    // The reference starts from the same record and then grows only through rgnUnion.
    ASSERT_TRUE(rfb::rgnCopy(&reference, &subject.record()));
    // The bitmap is only used when every coordinate fits the window. For example, offset -32 with
    // side 128 gives [-32, 96), which fits, but side 1920 does not.
    const bool smallWindow = c.offset >= Bitmap::kMin && c.offset + c.side <= Bitmap::kMax;
    for (int i = 0; i < c.count; i++) {
      const int x = pos(rng), y = pos(rng);
      const int x2 = std::min(c.offset + c.side, x + len(rng));
      const int y2 = std::min(c.offset + c.side, y + len(rng));
      // Both sides get the same box after rgnClampBox.
      const rfb::RegionBox b = rfb::rgnClampBox(x, y, x2, y2);
      // A single-box record: the box in extents and a null block.
      const rfb::RegionRec one{b, nullptr};
      ASSERT_TRUE(rfb::rgnUnion(&reference, &reference, &one));
      ASSERT_TRUE(subject.assignUnion(subject, Region(b)));
      if (smallWindow) pixels.fill(b.x1, b.y1, b.x2, b.y2);
      // Making a copy is a read, so any gathered boxes must be folded in before the copy can equal
      // reference. Reads happen at i = 0, readEvery, 2 * readEvery, and so on.
      if (c.readEvery && i % c.readEvery == 0) {
        const Region copy(subject);
        ASSERT_TRUE(rfb::rgnEqual(&copy.record(), &reference)) << i;
      }
    }
    EXPECT_TRUE(rfb::rgnEqual(&subject.record(), &reference))
        << regiontest::describe(subject.record()) << "\n"
        << regiontest::describe(reference);
    EXPECT_FALSE(subject.isBroken());
    // The unmerged start is left out, because it begins in a form checkInvariant rejects. The
    // rgnEqual check above still covers it.
    if (c.start != Start::kUnmergedBands) {
      EXPECT_TRUE(checkInvariant(subject));
      if (smallWindow) {
        EXPECT_TRUE(Bitmap::of(subject) == pixels);
      }
    }
  }
}

}  // namespace

// Test helpers for regions: a brute-force pixel bitmap to compare region
// operations against, and a checker for the band invariant.
#ifndef TESTS_ENGINE_RFB_REGIONORACLE_H
#define TESTS_ENGINE_RFB_REGIONORACLE_H

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rfb/pixels/Region.h"

namespace regiontest {

// A set of pixels in the window [kMin, kMax) on both axes.
class Bitmap {
 public:
  // kSide is 96 - (-32) = 128. The window leaves room for test regions in [0, 64) to be moved by
  // -32 to +32 and still fit. Pixels that fall outside the window are dropped by set and read as
  // false by get.
  static constexpr int kMin = -32;
  static constexpr int kMax = 96;
  static constexpr int kSide = kMax - kMin;

  // bits_ holds kSide * kSide = 16384 flags, all clear at first, stored row by row (y-major).
  Bitmap() : bits_(kSide * kSide, false) {}

  // Fills every box of the record into a fresh bitmap. When rgnIsNil holds, n stays 0 and no box
  // is read. Parts of boxes outside the window are lost.
  static Bitmap of(const rfb::RegionRec& r) {
    Bitmap b;
    const int n = rfb::rgnIsNil(&r) ? 0 : rfb::rgnNumRects(&r);
    const rfb::RegionBox* boxes = rfb::rgnRects(&r);
    for (int i = 0; i < n; i++) b.fill(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2);
    return b;
  }
  static Bitmap of(const rfb::Region& r) { return of(r.record()); }

  // Boxes are half-open: x in [x1, x2) and y in [y1, y2). A box with x2 <= x1 or y2 <= y1 fills
  // nothing.
  void fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y < y2; y++)
      for (int x = x1; x < x2; x++) set(x, y, true);
  }
  bool get(int x, int y) const {
    // Any point outside the window reads as false, so the 16-bit-range tests compare only the part
    // inside the window.
    return x >= kMin && x < kMax && y >= kMin && y < kMax && bits_[index(x, y)];
  }
  void set(int x, int y, bool v) {
    if (x >= kMin && x < kMax && y >= kMin && y < kMax) bits_[index(x, y)] = v;
  }
  // Counts the set pixels. The containment test uses it to measure how much of a box lies in a
  // region.
  long count() const {
    long n = 0;
    for (bool b : bits_) n += b;
    return n;
  }

  Bitmap operator|(const Bitmap& o) const {
    return combine(o, [](bool a, bool b) { return a || b; });
  }
  Bitmap operator&(const Bitmap& o) const {
    return combine(o, [](bool a, bool b) { return a && b; });
  }
  // Set difference: a pixel is kept where this bitmap has it and o lacks it.
  Bitmap operator-(const Bitmap& o) const {
    return combine(o, [](bool a, bool b) { return a && !b; });
  }
  // Compares the whole window, so two bitmaps are equal only when every one of the 16384 pixels
  // agrees.
  bool operator==(const Bitmap& o) const { return bits_ == o.bits_; }

  // Pixels pushed out of the window are lost. For example, a pixel at x = 90 moved by dx = 10
  // lands at 100 and is dropped.
  Bitmap translated(int dx, int dy) const {
    Bitmap t;
    for (int y = kMin; y < kMax; y++)
      for (int x = kMin; x < kMax; x++)
        if (get(x, y)) t.set(x + dx, y + dy, true);
    return t;
  }

 private:
  // (kMin, kMin) maps to 0 and (95, 95) to 127 * 128 + 127 = 16383, the last flag.
  static int index(int x, int y) { return (y - kMin) * kSide + (x - kMin); }
  template <typename F>
  Bitmap combine(const Bitmap& o, F f) const {
    Bitmap r;
    for (size_t i = 0; i < bits_.size(); i++) r.bits_[i] = f(bits_[i], o.bits_[i]);
    return r;
  }
  std::vector<bool> bits_;
};

// Failure text: the extents, then each box as x1,y1-x2,y2, with no boxes listed when rgnIsNil
// holds.
inline std::string describe(const rfb::RegionRec& r) {
  std::string s;
  const int n = rfb::rgnIsNil(&r) ? 0 : rfb::rgnNumRects(&r);
  const rfb::RegionBox& e = r.extents;
  s += "extents " + std::to_string(e.x1) + "," + std::to_string(e.y1) + "-" + std::to_string(e.x2) +
       "," + std::to_string(e.y2) + " boxes:";
  for (int i = 0; i < n; i++) {
    const rfb::RegionBox& b = rfb::rgnRects(&r)[i];
    s += " (" + std::to_string(b.x1) + "," + std::to_string(b.y1) + "-" + std::to_string(b.x2) +
         "," + std::to_string(b.y2) + ")";
  }
  return s;
}

// The band invariant, the extents rule and the block-ownership rules.
inline ::testing::AssertionResult checkInvariant(const rfb::RegionRec& r) {
  // Every failure carries the record's full description after the reason.
  auto fail = [&r](const char* why) {
    return ::testing::AssertionFailure() << why << ": " << describe(r);
  };
  // With no block, the region is the single box held in extents, and that box must not be empty.
  if (!r.data) {
    if (r.extents.isEmpty()) return fail("one-box region with an empty box");
    return ::testing::AssertionSuccess();
  }
  const int n = r.data->numRects;
  // numRects may not exceed size, the block's capacity in boxes.
  if (n < 0 || n > r.data->size) return fail("numRects outside the block");
  // An empty region that keeps a block must have collapsed extents (x1 == x2 and y1 == y2), as
  // clear leaves them.
  if (n == 0) {
    if (r.extents.x1 != r.extents.x2 || r.extents.y1 != r.extents.y2)
      return fail("empty region with non-empty extents");
    return ::testing::AssertionSuccess();
  }
  // One box belongs in extents with a null block, not in a block.
  if (n == 1) return fail("a single box kept in a block");
  const rfb::RegionBox* b = r.data->boxes();
  // x1 and x2 track the horizontal bounds over all boxes. The vertical bounds come from the first
  // and last box, since bands are sorted by y.
  int x1 = b[0].x1, x2 = b[0].x2;
  int bandStart = 0, prevBandStart = -1;
  for (int i = 0; i < n; i++) {
    if (b[i].isEmpty()) return fail("empty box");
    x1 = std::min<int>(x1, b[i].x1);
    x2 = std::max<int>(x2, b[i].x2);
    if (i == 0) continue;
    // A box with the same y1 as the previous one is in the same band. It must share y2 and start
    // past the previous box's x2, so touching boxes must already be merged.
    if (b[i].y1 == b[i - 1].y1) {
      if (b[i].y2 != b[i - 1].y2) return fail("band with differing y2");
      if (b[i].x1 <= b[i - 1].x2) return fail("boxes in a band overlap, touch or are unsorted");
      continue;
    }
    // A new band may not start above the previous band's y2.
    if (b[i].y1 < b[i - 1].y2) return fail("bands overlap or are unsorted");
    // A new band starts at i; compare the band that just ended with the one before it.
    prevBandStart = bandStart;
    bandStart = i;
    int j = bandStart;
    while (j < n && b[j].y1 == b[bandStart].y1) j++;
    const int curCount = j - bandStart, prevCount = bandStart - prevBandStart;
    // Example: bands y 0-1 and 1-2, each with the spans [0, 2) and [5, 7), should have been merged
    // into one band y 0-2.
    if (b[prevBandStart].y2 == b[bandStart].y1 && curCount == prevCount) {
      bool same = true;
      for (int k = 0; k < curCount; k++)
        same = same && b[prevBandStart + k].x1 == b[bandStart + k].x1 &&
               b[prevBandStart + k].x2 == b[bandStart + k].x2;
      if (same) return fail("touching bands with identical spans were not merged");
    }
  }
  // The bounding box is built from the x extremes and the first and last bands. The extents must
  // equal it exactly.
  const rfb::RegionBox bound = {static_cast<int16_t>(x1), b[0].y1, static_cast<int16_t>(x2),
                                b[n - 1].y2};
  if (bound != r.extents) return fail("extents are not the bounding box");
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult checkInvariant(const rfb::Region& r) {
  return checkInvariant(r.record());
}

// A region of `count` random boxes inside [0, side) built by union, with
// its bitmap.
inline rfb::Region randomRegion(std::mt19937& rng, int count, int side, Bitmap* bitmap) {
  // Positions fall in [0, side - 1] and lengths in [1, side / 3], which is 1 to 21 for side 64.
  // After clipping to side, every box is non-empty and lies inside [0, side).
  std::uniform_int_distribution<int> pos(0, side - 1);
  std::uniform_int_distribution<int> len(1, side / 3);
  rfb::Region region;
  // A count of 0 returns an empty region.
  for (int i = 0; i < count; i++) {
    const int x = pos(rng), y = pos(rng);
    const int x2 = std::min(side, x + len(rng)), y2 = std::min(side, y + len(rng));
    const rfb::Region one(plat::Rect(x, y, x2, y2));
    // The union runs in place: region is both an input and the destination.
    EXPECT_TRUE(region.assignUnion(region, one));
    // Pass a null bitmap when only the region is wanted.
    if (bitmap) bitmap->fill(x, y, x2, y2);
  }
  return region;
}

}  // namespace regiontest

#endif  // TESTS_ENGINE_RFB_REGIONORACLE_H

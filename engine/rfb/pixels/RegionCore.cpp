/*
 * Implements the region core that sets of pixels rest on: a record is a bounding box (extents)
 * plus a data pointer. That pointer is null for one box held in the extents, one of two shared
 * zero-size blocks for an empty or a broken region, or a block of its own holding boxes sorted
 * into horizontal bands. Union, intersection and subtraction all run through rgnOp. It walks both
 * inputs band by band, gives each strip where they overlap to a per-operation band function,
 * copies strips that meet nothing, and merges each new band into the one above when their spans
 * match. rgnUnionBoxes instead sorts many boxes and sweeps them into bands in one pass. Every
 * allocation goes through a replaceable reallocator; a failure breaks the destination through
 * rgnBreak, and the set operations pass a broken input on to their result.
 */
#include "rfb/pixels/RegionCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace rfb {

namespace {

const RegionBox kEmptyBox = {0, 0, 0, 0};
// Never written: every writer checks for room first, and these have none.
RegionData gEmptyData = {0, 0};
// rgnBreak points a record here; its fields match gEmptyData, so only the address tells a broken
// record from an empty one.
RegionData gBrokenData = {0, 0};

// Every block is allocated and grown through this pointer but released with std::free, so a
// replacement must hand out memory that std::free accepts.
RegionReallocFn gRealloc = &std::realloc;

// Largest block, in boxes, whose byte size stays below 2^31.
constexpr int64_t kMaxBoxes = (INT32_MAX - static_cast<int64_t>(sizeof(RegionData))) /
                              static_cast<int64_t>(sizeof(RegionBox));

// Counts outside [1, kMaxBoxes] return null without calling the reallocator; the block size is the
// header plus the boxes, and on failure the old block is left as it was.
RegionData* reallocData(RegionData* old, int64_t boxes) {
  if (boxes < 1 || boxes > kMaxBoxes) return nullptr;
  size_t bytes = sizeof(RegionData) + static_cast<size_t>(boxes) * sizeof(RegionBox);
  return static_cast<RegionData*>(gRealloc(old, bytes));
}

// Null data means one box held in the extents, and size 0 means a shared static block; neither may
// be freed or written.
inline bool ownsBlock(const RegionRec* r) {
  return r->data && r->data->size != 0;
}

// Edges may coincide: a box subsumes itself.
inline bool subsumes(const RegionBox& outer, const RegionBox& inner) {
  return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
         outer.y2 >= inner.y2;
}

// Boxes are half-open, so touching edges do not overlap: a.x2 = 10 and b.x1 = 10 gives false.
inline bool extentsOverlap(const RegionBox& a, const RegionBox& b) {
  return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

// Appends one box; the caller's room check is inlined here because band
// functions call it for every output box.
inline bool addBox(RegionRec* r, int x1, int y1, int x2, int y2) {
  // A one-box record (null data) gets a block whose first box is its old extents, so the new box
  // is appended after it.
  if (!r->data || r->data->numRects == r->data->size) {
    if (!rgnRectAlloc(r, 1)) return false;
  }
  RegionBox* b = r->data->boxes() + r->data->numRects;
  b->x1 = static_cast<int16_t>(x1);
  b->y1 = static_cast<int16_t>(y1);
  b->x2 = static_cast<int16_t>(x2);
  b->y2 = static_cast<int16_t>(y2);
  r->data->numRects++;
  return true;
}

// Returns one past the last box sharing r's y1, the end of r's band; r must come before end.
inline const RegionBox* bandEnd(const RegionBox* r, const RegionBox* end) {
  const int y1 = r->y1;
  const RegionBox* e = r + 1;
  while (e != end && e->y1 == y1) ++e;
  return e;
}

// Two bands can merge only when they hold the same number of boxes, so rgnCoalesce is tried just
// then. It returns the start of the merged band, which stays the previous band; otherwise the new
// band becomes the previous one.
inline void coalesceAfter(RegionRec* dst, int* prevBand, int curBand) {
  if (curBand - *prevBand == dst->data->numRects - curBand)
    *prevBand = rgnCoalesce(dst, *prevBand, curBand);
  else
    *prevBand = curBand;
}

// The extents collapse onto their top-left corner, keeping x1 and y1.
inline void makeExtentsEmpty(RegionRec* r) {
  r->extents.x2 = r->extents.x1;
  r->extents.y2 = r->extents.y1;
}

// Clamps into [-32768, 32767]: 40000 gives 32767.
inline int16_t clamp16(int64_t v) {
  return static_cast<int16_t>(std::min<int64_t>(INT16_MAX, std::max<int64_t>(INT16_MIN, v)));
}

}  // namespace

const RegionBox& rgnEmptyBox() {
  return kEmptyBox;
}
RegionData* rgnEmptyData() {
  return &gEmptyData;
}
RegionData* rgnBrokenData() {
  return &gBrokenData;
}

// A null fn restores std::realloc; the old function is returned so the caller can put it back.
RegionReallocFn rgnSetReallocator(RegionReallocFn fn) {
  RegionReallocFn old = gRealloc;
  gRealloc = fn ? fn : &std::realloc;
  return old;
}

// Each coordinate is clamped alone, so a box wholly out of range turns empty: x1 = 40000, x2 =
// 50000 both become 32767, a zero width.
RegionBox rgnClampBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return RegionBox{clamp16(x1), clamp16(y1), clamp16(x2), clamp16(y2)};
}

// Leaves r->data pointing at the freed block; every caller assigns a new pointer next.
void rgnFreeData(RegionRec* r) {
  if (ownsBlock(r)) std::free(r->data);
}

// Always returns false, so callers can fail with `return rgnBreak(r)`.
bool rgnBreak(RegionRec* r) {
  rgnFreeData(r);
  r->extents = kEmptyBox;
  r->data = &gBrokenData;
  return false;
}

// Growth: no block gets room for n + 1 with the extents as the first box; a
// shared block gets exactly n; a block of its own grows by n, except that a
// request for one box doubles it (grows by 250 once past 500 boxes).
bool rgnRectAlloc(RegionRec* r, int n) {
  // The single box in the extents becomes box 0, so numRects starts at 1: n = 3 gives a block of
  // 4.
  if (!r->data) {
    RegionData* d = reallocData(nullptr, static_cast<int64_t>(n) + 1);
    if (!d) return rgnBreak(r);
    d->size = n + 1;
    d->numRects = 1;
    d->boxes()[0] = r->extents;
    r->data = d;
    return true;
  }
  // A shared block holds no boxes to keep, so the new block starts empty with room for exactly n.
  if (r->data->size == 0) {
    RegionData* d = reallocData(nullptr, n);
    if (!d) return rgnBreak(r);
    d->size = n;
    d->numRects = 0;
    r->data = d;
    return true;
  }
  // Growth counts from numRects, not size: with 40 boxes a request for one gives 80; with 600 it
  // gives 850; with 0 it gives 1.
  int64_t growth = n;
  if (n == 1) {
    growth = r->data->numRects > 500 ? 250 : r->data->numRects;
    if (growth < 1) growth = 1;
  }
  int64_t newSize = r->data->numRects + growth;
  RegionData* d = reallocData(r->data, newSize);
  if (!d) return rgnBreak(r);  // the old block is still ours: rgnBreak frees it
  d->size = static_cast<int32_t>(newSize);
  r->data = d;
  return true;
}

// A source without a block of its own is copied by pointer, so a one-box record stays blockless
// and an empty or broken one shares the static block. Otherwise dst's block is reused when it has
// room for n boxes, else replaced by one of exactly n; a failed allocation breaks dst.
bool rgnCopy(RegionRec* dst, const RegionRec* src) {
  if (dst == src) return true;
  dst->extents = src->extents;
  if (!ownsBlock(src)) {
    rgnFreeData(dst);
    dst->data = src->data;
    return true;
  }
  const int n = src->data->numRects;
  if (n == 0) {
    rgnFreeData(dst);
    dst->data = &gEmptyData;
    return true;
  }
  if (!ownsBlock(dst) || dst->data->size < n) {
    rgnFreeData(dst);
    dst->data = reallocData(nullptr, n);
    if (!dst->data) return rgnBreak(dst);
    dst->data->size = n;
  }
  dst->data->numRects = n;
  std::memmove(dst->data->boxes(), src->data->boxes(), static_cast<size_t>(n) * sizeof(RegionBox));
  return true;
}

int rgnCoalesce(RegionRec* r, int prevStart, int curStart) {
  int n = curStart - prevStart;
  if (n == 0) return curStart;
  RegionBox* prev = r->data->boxes() + prevStart;
  RegionBox* cur = r->data->boxes() + curStart;
  if (prev->y2 != cur->y1) return curStart;
  const int16_t y2 = cur->y2;
  for (int i = 0; i < n; i++) {
    if (prev[i].x1 != cur[i].x1 || prev[i].x2 != cur[i].x2) return curStart;
  }
  r->data->numRects -= n;
  for (int i = 0; i < n; i++) prev[i].y2 = y2;
  return prevStart;
}

// Copies the spans of one band with their y range replaced by [y1, y2), the part of the band that
// meets nothing of the other input. An empty run breaks r; the block grows by exactly the count.
bool rgnAppendNonOverlap(RegionRec* r, const RegionBox* boxes, const RegionBox* end, int y1,
                         int y2) {
  const int64_t count = end - boxes;
  if (count <= 0) return rgnBreak(r);
  if (!r->data || r->data->numRects + count > r->data->size) {
    if (!rgnRectAlloc(r, static_cast<int>(count))) return false;
  }
  RegionBox* out = r->data->boxes() + r->data->numRects;
  for (const RegionBox* b = boxes; b != end; ++b, ++out) {
    out->x1 = b->x1;
    out->y1 = static_cast<int16_t>(y1);
    out->x2 = b->x2;
    out->y2 = static_cast<int16_t>(y2);
  }
  r->data->numRects += static_cast<int32_t>(count);
  return true;
}

// Merges the two span lists by x1 while keeping one running span and writing it out when the next
// span starts past its right edge; on equal x1 the r2 span goes first. Touching spans join without
// setting *overlap. Example: r1 [0,5),[5,8) and r2 [3,4) give [0,5), flag overlap at [3,4), join
// [5,8) and write [0,8). Both lists must be non-empty.
bool rgnUnionBand(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End, const RegionBox* r2,
                  const RegionBox* r2End, int y1, int y2, bool* overlap) {
  int x1, x2;
  if (r1->x1 < r2->x1) {
    x1 = r1->x1;
    x2 = r1->x2;
    ++r1;
  } else {
    x1 = r2->x1;
    x2 = r2->x2;
    ++r2;
  }
  auto merge = [&](const RegionBox* b) {
    if (b->x1 <= x2) {
      if (b->x1 < x2 && overlap) *overlap = true;
      if (x2 < b->x2) x2 = b->x2;
      return true;
    }
    if (!addBox(dst, x1, y1, x2, y2)) return false;
    x1 = b->x1;
    x2 = b->x2;
    return true;
  };
  while (r1 != r1End && r2 != r2End) {
    if (!merge(r1->x1 < r2->x1 ? r1++ : r2++)) return false;
  }
  for (; r1 != r1End; ++r1) {
    if (!merge(r1)) return false;
  }
  for (; r2 != r2End; ++r2) {
    if (!merge(r2)) return false;
  }
  // The last running span is always pending here and is written out.
  return addBox(dst, x1, y1, x2, y2);
}

// Walks both lists in step, writing the overlap of the current pair when it is non-empty and
// advancing whichever box ends at that overlap's right edge, both when they end together. Example:
// r1 [0,10), r2 [2,4),[6,12) give [2,4) and [6,10). Both lists must be non-empty.
bool rgnIntersectBand(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End,
                      const RegionBox* r2, const RegionBox* r2End, int y1, int y2,
                      bool* /*overlap*/) {
  do {
    const int x1 = std::max(r1->x1, r2->x1);
    const int x2 = std::min(r1->x2, r2->x2);
    if (x1 < x2 && !addBox(dst, x1, y1, x2, y2)) return false;
    if (r1->x2 == x2) ++r1;
    if (r2->x2 == x2) ++r2;
  } while (r1 != r1End && r2 != r2End);
  return true;
}

bool rgnSubtractBand(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End,
                     const RegionBox* r2, const RegionBox* r2End, int y1, int y2,
                     bool* /*overlap*/) {
  // x1 is the left edge of what is still left of the current minuend box. Example: r1 [0,10) minus
  // r2 [3,5) writes [0,3), moves x1 to 5, runs out of subtrahend and then writes [5,10) in the
  // tail loop.
  int x1 = r1->x1;
  // Past the subtrahend box that reaches x1: the minuend box is done when
  // nothing of it is left, else the next subtrahend box applies.
  auto skipPast = [&]() {
    x1 = r2->x2;
    if (x1 >= r1->x2) {
      if (++r1 != r1End) x1 = r1->x1;
    } else {
      ++r2;
    }
  };
  do {
    // This subtrahend box lies wholly left of what remains, so it cannot cut anything further.
    if (r2->x2 <= x1) {
      ++r2;
    } else if (r2->x1 <= x1) {
      skipPast();
    } else if (r2->x1 < r1->x2) {
      if (!addBox(dst, x1, y1, r2->x1, y2)) return false;
      skipPast();
    } else {
      if (r1->x2 > x1 && !addBox(dst, x1, y1, r1->x2, y2)) return false;
      if (++r1 != r1End) x1 = r1->x1;
    }
  } while (r1 != r1End && r2 != r2End);
  // Minuend boxes left once the subtrahend runs out are kept, the first from x1 onwards.
  while (r1 != r1End) {
    if (!addBox(dst, x1, y1, r1->x2, y2)) return false;
    if (++r1 != r1End) x1 = r1->x1;
  }
  return true;
}

// Combines a and b band by band into dst; appendA and appendB choose whether strips of one input
// that meet nothing of the other are kept. ybot is the bottom of the last strip handled, so no
// kept strip starts above it. False means dst is broken.
bool rgnOp(RegionRec* dst, const RegionRec* a, const RegionRec* b, RegionBandFn bandFn,
           bool appendA, bool appendB, bool* overlap) {
  if (rgnIsBroken(a) || rgnIsBroken(b)) return rgnBreak(dst);

  const RegionBox* r1 = rgnRects(a);
  const int n1 = rgnNumRects(a);
  const RegionBox* const r1End = r1 + n1;
  const RegionBox* r2 = rgnRects(b);
  const int n2 = rgnNumRects(b);
  const RegionBox* const r2End = r2 + n2;

  // When dst is an input with a block, keep that block readable until the end.
  RegionData* setAside = nullptr;
  // When dst is also an input with a block of its own, the walk still reads the old boxes through
  // r1 and r2, so that block is moved aside and dst writes into a new one; it is freed on success
  // and on failure.
  if ((dst == a && ownsBlock(a)) || (dst == b && ownsBlock(b))) {
    setAside = dst->data;
    dst->data = &gEmptyData;
  }
  auto bail = [&]() {
    if (setAside && setAside->size) std::free(setAside);
    return rgnBreak(dst);
  };

  // A null data pointer is first pointed at the shared empty block, so rgnRectAlloc makes a fresh
  // block of exactly `guess` boxes without copying the extents in as a box.
  const int guess = 2 * std::max(n1, n2);
  if (!dst->data)
    dst->data = &gEmptyData;
  else if (dst->data->size)
    dst->data->numRects = 0;
  // rgnRectAlloc has already broken dst when it fails, so only the set-aside block is freed here.
  if (guess > dst->data->size && !rgnRectAlloc(dst, guess)) {
    if (setAside && setAside->size) std::free(setAside);
    return false;
  }

  // Starting ybot at the higher input's top lets its first strip begin at its own top.
  int ybot = std::min(r1->y1, r2->y1);
  int prevBand = 0;

  // Whole bands of one input that end at or above `limit` (the top of the
  // other input's current band) meet nothing of the other: they are copied
  // in one step, as the remainder is at the end. Inputs are regions, so
  // these bands cannot coalesce with each other or with the band before
  // them (which came from the same input). *bandEnd moves past the run.
  auto copyBandsAbove = [&](const RegionBox* from, const RegionBox* end, int limit,
                            const RegionBox** bandEnd) {
    // partition_point needs the boxes ordered by the predicate, which holds because y2 never
    // decreases from band to band.
    const RegionBox* runEnd =
        std::partition_point(from, end, [limit](const RegionBox& b) { return b.y2 <= limit; });
    const int64_t count = runEnd - from;
    if (count == 0) return true;
    if (dst->data->numRects + count > dst->data->size &&
        !rgnRectAlloc(dst, static_cast<int>(count)))
      return false;
    RegionBox* out = dst->data->boxes();
    const int start = dst->data->numRects;
    std::memcpy(out + start, from, static_cast<size_t>(count) * sizeof(RegionBox));
    dst->data->numRects += static_cast<int32_t>(count);
    // Walks back to the first box of the last copied band, so the next band is checked for
    // coalescing against it.
    int last = dst->data->numRects - 1;
    while (last > start && out[last - 1].y1 == out[last].y1) last--;
    prevBand = last;
    *bandEnd = runEnd;
    return true;
  };
  int curBand;
  int r1y1 = 0, r2y1 = 0;
  const RegionBox* r1BandEnd;
  const RegionBox* r2BandEnd;
  do {
    r1y1 = r1->y1;
    r1BandEnd = bandEnd(r1, r1End);
    r2y1 = r2->y1;
    r2BandEnd = bandEnd(r2, r2End);

    int ytop;
    // a's band starts above b's: its part from ybot (or its own top) down to b's top meets nothing
    // of b. Example: a band over y 0..10, b's top at 4, ybot 0: the strip 0..4 is appended and
    // 4..10 is left for the overlap step.
    if (r1y1 < r2y1) {
      if (appendA) {
        const int top = std::max(r1y1, ybot);
        const int bot = std::min<int>(r1->y2, r2y1);
        if (top != bot) {
          curBand = dst->data->numRects;
          if (!rgnAppendNonOverlap(dst, r1, r1BandEnd, top, bot)) return bail();
          coalesceAfter(dst, &prevBand, curBand);
        }
        // When that strip used up the band, the following bands of a that end by b's top are
        // copied in one step; r1BandEnd moves past them so the advance below skips them.
        if (bot == r1->y2 && !copyBandsAbove(r1BandEnd, r1End, r2y1, &r1BandEnd)) return bail();
      }
      ytop = r2y1;
    } else if (r2y1 < r1y1) {
      if (appendB) {
        const int top = std::max(r2y1, ybot);
        const int bot = std::min<int>(r2->y2, r1y1);
        if (top != bot) {
          curBand = dst->data->numRects;
          if (!rgnAppendNonOverlap(dst, r2, r2BandEnd, top, bot)) return bail();
          coalesceAfter(dst, &prevBand, curBand);
        }
        if (bot == r2->y2 && !copyBandsAbove(r2BandEnd, r2End, r1y1, &r2BandEnd)) return bail();
      }
      ytop = r1y1;
    } else {
      ytop = r1y1;
    }

    // Both bands cover [ytop, ybot); after a bulk copy ybot is not below ytop and no strip is
    // made.
    ybot = std::min(r1->y2, r2->y2);
    if (ybot > ytop) {
      curBand = dst->data->numRects;
      if (!bandFn(dst, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot, overlap)) return bail();
      coalesceAfter(dst, &prevBand, curBand);
    }

    // A band is left only once its bottom is reached; the other stays for the next strip.
    if (r1->y2 == ybot) r1 = r1BandEnd;
    if (r2->y2 == ybot) r2 = r2BandEnd;
  } while (r1 != r1End && r2 != r2End);

  // What is left of one input lies below every band of the other.
  const RegionBox* rest = nullptr;
  const RegionBox* restEnd = nullptr;
  if (r1 != r1End && appendA) {
    rest = r1;
    restEnd = r1End;
  } else if (r2 != r2End && appendB) {
    rest = r2;
    restEnd = r2End;
  }
  if (rest) {
    const RegionBox* restBandEnd = bandEnd(rest, restEnd);
    curBand = dst->data->numRects;
    // The first remaining band may be partly used already, so it starts no higher than ybot; the
    // bands after it are copied unchanged.
    if (!rgnAppendNonOverlap(dst, rest, restBandEnd, std::max<int>(rest->y1, ybot), rest->y2))
      return bail();
    coalesceAfter(dst, &prevBand, curBand);
    const int64_t more = restEnd - restBandEnd;
    if (more) {
      if (dst->data->numRects + more > dst->data->size &&
          !rgnRectAlloc(dst, static_cast<int>(more)))
        return bail();
      std::memmove(dst->data->boxes() + dst->data->numRects, restBandEnd,
                   static_cast<size_t>(more) * sizeof(RegionBox));
      dst->data->numRects += static_cast<int32_t>(more);
    }
  }

  if (setAside && setAside->size) std::free(setAside);

  const int numRects = dst->data->numRects;
  // Shapes the result: no boxes gives the shared empty block, one box goes into the extents with
  // no block, and a block over 50 boxes that is under half full is shrunk, e.g. size 200 holding
  // 60 becomes 60. A failed shrink keeps the larger block.
  if (numRects == 0) {
    rgnFreeData(dst);
    dst->data = &gEmptyData;
  } else if (numRects == 1) {
    dst->extents = dst->data->boxes()[0];
    rgnFreeData(dst);
    dst->data = nullptr;
  } else if (numRects < dst->data->size / 2 && dst->data->size > 50) {
    RegionData* d = reallocData(dst->data, numRects);
    if (d) {
      d->size = numRects;
      dst->data = d;
    }
  }
  return true;
}

// A one-box record (null data) already has its box as extents. Band order gives y1 from the first
// box and y2 from the last, while x needs a scan over every box.
void rgnSetExtents(RegionRec* r) {
  if (!r->data) return;
  if (r->data->numRects == 0) {
    makeExtentsEmpty(r);
    return;
  }
  const RegionBox* box = r->data->boxes();
  const RegionBox* last = box + r->data->numRects - 1;
  int16_t x1 = box->x1, x2 = last->x2;
  r->extents.y1 = box->y1;
  r->extents.y2 = last->y2;
  for (; box <= last; ++box) {
    if (box->x1 < x1) x1 = box->x1;
    if (box->x2 > x2) x2 = box->x2;
  }
  r->extents.x1 = x1;
  r->extents.x2 = x2;
}

// Shortcuts: the same input twice, an empty side, or a one-box input that covers the other make
// the result a copy of one input, and a broken input breaks dst.
bool rgnUnion(RegionRec* dst, const RegionRec* a, const RegionRec* b) {
  if (a == b) return rgnCopy(dst, a);
  if (rgnIsNil(a)) {
    if (rgnIsBroken(a)) return rgnBreak(dst);
    return dst == b ? true : rgnCopy(dst, b);
  }
  if (rgnIsNil(b)) {
    if (rgnIsBroken(b)) return rgnBreak(dst);
    return dst == a ? true : rgnCopy(dst, a);
  }
  if (!a->data && subsumes(a->extents, b->extents)) return dst == a ? true : rgnCopy(dst, a);
  if (!b->data && subsumes(b->extents, a->extents)) return dst == b ? true : rgnCopy(dst, b);

  // Taken before rgnOp, which may overwrite dst (= a or b).
  const RegionBox bound = {
      std::min(a->extents.x1, b->extents.x1), std::min(a->extents.y1, b->extents.y1),
      std::max(a->extents.x2, b->extents.x2), std::max(a->extents.y2, b->extents.y2)};
  bool overlap = false;
  if (!rgnOp(dst, a, b, rgnUnionBand, true, true, &overlap)) return false;
  dst->extents = bound;
  return true;
}

bool rgnIntersect(RegionRec* dst, const RegionRec* a, const RegionRec* b) {
  // Empty inputs or disjoint extents give an empty result, broken when either input was broken.
  if (rgnIsNil(a) || rgnIsNil(b) || !extentsOverlap(a->extents, b->extents)) {
    const bool broken = rgnIsBroken(a) || rgnIsBroken(b);
    rgnFreeData(dst);
    makeExtentsEmpty(dst);
    dst->data = broken ? &gBrokenData : &gEmptyData;
    return !broken;
  }
  // Two single boxes whose extents overlap meet in one non-empty box.
  if (!a->data && !b->data) {
    const RegionBox box = {
        std::max(a->extents.x1, b->extents.x1), std::max(a->extents.y1, b->extents.y1),
        std::min(a->extents.x2, b->extents.x2), std::min(a->extents.y2, b->extents.y2)};
    rgnFreeData(dst);
    dst->extents = box;
    dst->data = nullptr;
    return true;
  }
  if (!b->data && subsumes(b->extents, a->extents)) return rgnCopy(dst, a);
  if (!a->data && subsumes(a->extents, b->extents)) return rgnCopy(dst, b);
  if (a == b) return rgnCopy(dst, a);
  if (!rgnOp(dst, a, b, rgnIntersectBand, false, false, nullptr)) return false;
  rgnSetExtents(dst);
  return true;
}

bool rgnSubtract(RegionRec* dst, const RegionRec* m, const RegionRec* s) {
  // When nothing is taken away, m is copied as it is, a broken m included; a broken s breaks dst.
  if (rgnIsNil(m) || rgnIsNil(s) || !extentsOverlap(m->extents, s->extents)) {
    if (rgnIsBroken(s)) return rgnBreak(dst);
    return rgnCopy(dst, m);
  }
  if (m == s) {
    rgnFreeData(dst);
    makeExtentsEmpty(dst);
    dst->data = &gEmptyData;
    return true;
  }
  // Only minuend strips are appended: parts of m beside no band of s survive, and parts of s alone
  // are dropped.
  if (!rgnOp(dst, m, s, rgnSubtractBand, true, false, nullptr)) return false;
  rgnSetExtents(dst);
  return true;
}

// Checks the record's shape: one box held without a block and non-empty, an empty record with
// collapsed extents, spans within a band separated by gaps, no pair of abutting bands with the
// same spans, and extents equal to the boxes' bounding box. Touching spans count as not canonical,
// since they should have been joined.
bool rgnIsCanonical(const RegionRec* r) {
  if (!r->data) return !r->extents.isEmpty();
  const int n = r->data->numRects;
  if (n == 0) return r->extents.x1 == r->extents.x2 && r->extents.y1 == r->extents.y2;
  if (n == 1) return false;  // a single box is held without a block
  const RegionBox* b = r->data->boxes();
  int16_t x1 = b[0].x1, x2 = b[0].x2;
  int prevStart = -1, bandStart = 0;
  // Runs to i == n so the last band is closed and checked too.
  for (int i = 1; i <= n; i++) {
    if (i < n && b[i].y1 == b[bandStart].y1) {
      if (b[i].x1 <= b[i - 1].x2) return false;
      continue;
    }
    // The band [bandStart, i) is complete.
    for (int k = bandStart; k < i; k++) {
      x1 = std::min(x1, b[k].x1);
      x2 = std::max(x2, b[k].x2);
    }
    if (prevStart >= 0 && b[prevStart].y2 == b[bandStart].y1 &&
        bandStart - prevStart == i - bandStart) {
      bool same = true;
      for (int k = 0; same && k < i - bandStart; k++)
        same = b[prevStart + k].x1 == b[bandStart + k].x1 &&
               b[prevStart + k].x2 == b[bandStart + k].x2;
      if (same) return false;
    }
    prevStart = bandStart;
    bandStart = i;
  }
  return r->extents == RegionBox{x1, b[0].y1, x2, b[n - 1].y2};
}

namespace {

// The sweep behind rgnUnionBoxes: `in` sorted by y1; appends the canonical
// boxes of their union to dst, whose block (of its own, or the shared empty
// one) grows by doubling. Bands start at every edge where a box begins or
// ends. False when dst broke.
bool sweepUnion(const std::vector<RegionBox>& in, RegionRec* dst) {
  // Each box is inserted after any box with the same x1, keeping active ordered by x1.
  std::vector<RegionBox> active;  // the boxes crossing the current band, by x1
  size_t next = 0;
  int prevStart = 0, prevCount = 0;  // the last band written
  int y1 = in.empty() ? 0 : in[0].y1;
  while (next < in.size() || !active.empty()) {
    // With nothing active, y1 jumps to the next box's top, so a gap between boxes makes no band.
    if (active.empty() && in[next].y1 > y1) y1 = in[next].y1;
    for (; next < in.size() && in[next].y1 == y1; next++) {
      const RegionBox& b = in[next];
      active.insert(std::upper_bound(active.begin(), active.end(), b,
                                     [](const RegionBox& p, const RegionBox& q) {
                                       return p.x1 < q.x1;
                                     }),
                    b);
    }
    // A band ends at the next box's top or at the earliest bottom among active boxes. Example:
    // (0,0,10,10) and (5,4,15,8) give [0,10) over 0..4, [0,15) over 4..8 and [0,10) over 8..10.
    int y2 = next < in.size() ? in[next].y1 : INT16_MAX;
    for (const RegionBox& b : active) y2 = std::min<int>(y2, b.y2);

    // Spans that touch or overlap become one, as a band union joins them;
    // written after the last band, then dropped if they only lengthen it.
    if (dst->data->numRects + static_cast<int64_t>(active.size()) > dst->data->size &&
        !rgnRectAlloc(dst, std::max<int>(dst->data->numRects, static_cast<int>(active.size()))))
      return false;
    const int start = dst->data->numRects;
    RegionBox* out = dst->data->boxes() + start;
    int count = 0;
    out[0] = RegionBox{active[0].x1, static_cast<int16_t>(y1), active[0].x2,
                       static_cast<int16_t>(y2)};
    for (size_t i = 1; i < active.size(); i++) {
      if (active[i].x1 <= out[count].x2) {
        out[count].x2 = std::max(out[count].x2, active[i].x2);
      } else {
        out[++count] = RegionBox{active[i].x1, static_cast<int16_t>(y1), active[i].x2,
                                 static_cast<int16_t>(y2)};
      }
    }
    count++;
    RegionBox* prev = dst->data->boxes() + prevStart;
    // A band with the same spans as the band above, starting where it ends, only lengthens that
    // band; its boxes stay past numRects and are overwritten later.
    bool same = prevCount == count && prev->y2 == y1;
    for (int i = 0; same && i < count; i++) same = prev[i].x1 == out[i].x1 && prev[i].x2 == out[i].x2;
    if (same) {
      for (int i = 0; i < count; i++) prev[i].y2 = static_cast<int16_t>(y2);
    } else {
      dst->data->numRects = start + count;
      prevStart = start;
      prevCount = count;
    }

    y1 = y2;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [y1](const RegionBox& b) { return b.y2 <= y1; }),
                 active.end());
  }
  return true;
}

}  // namespace

// Puts dst's boxes and the new ones into one list, sorts it by top edge and sweeps it into bands.
// A broken dst stays broken, n <= 0 changes nothing, and a failed vector allocation breaks dst.
bool rgnUnionBoxes(RegionRec* dst, const RegionBox* boxes, int n) {
  if (rgnIsBroken(dst)) return false;
  if (n <= 0) return true;
  std::vector<RegionBox> in;
  try {
    const int have = rgnIsNil(dst) ? 0 : rgnNumRects(dst);
    in.reserve(static_cast<size_t>(have) + static_cast<size_t>(n));
    in.insert(in.end(), rgnRects(dst), rgnRects(dst) + have);
    in.insert(in.end(), boxes, boxes + n);
    std::sort(in.begin(), in.end(),
              [](const RegionBox& a, const RegionBox& b) { return a.y1 < b.y1; });
    // dst's own boxes are in `in` now: its block takes the result.
    if (ownsBlock(dst))
      dst->data->numRects = 0;
    else
      dst->data = &gEmptyData;
    if (!sweepUnion(in, dst)) return false;
  } catch (const std::bad_alloc&) {
    return rgnBreak(dst);
  }
  // y1 comes from the first band and y2 from the last; x is taken over every box.
  const RegionBox* out = dst->data->boxes();
  const int count = dst->data->numRects;
  RegionBox bound = out[0];
  for (int i = 1; i < count; i++) {
    bound.x1 = std::min(bound.x1, out[i].x1);
    bound.x2 = std::max(bound.x2, out[i].x2);
  }
  bound.y2 = out[count - 1].y2;
  dst->extents = bound;
  if (count == 1) {
    rgnFreeData(dst);
    dst->data = nullptr;
  }
  return true;
}

namespace {

// Whether a box moved to (x1, y1, x2, y2) has left the 16-bit range entirely.
inline bool outsideRange(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  // The OR of the four margins has its sign bit set when any margin is negative: x2 or y2 below
  // INT16_MIN, or x1 or y1 above INT16_MAX. Example: moving a box with x2 = 100 by dx = -40000
  // gives x2 = -39900, outside.
  return ((x2 - INT16_MIN) | (y2 - INT16_MIN) | (INT16_MAX - x1) | (INT16_MAX - y1)) <= 0;
}

// Called after the box was stored with truncating casts; it puts an edge moved past the range back
// onto the limit on that side.
inline void clipMoved(RegionBox* out, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  if (x1 < INT16_MIN)
    out->x1 = INT16_MIN;
  else if (x2 > INT16_MAX)
    out->x2 = INT16_MAX;
  if (y1 < INT16_MIN)
    out->y1 = INT16_MIN;
  else if (y2 > INT16_MAX)
    out->y2 = INT16_MAX;
}

inline void makeEmpty(RegionRec* r) {
  makeExtentsEmpty(r);
  rgnFreeData(r);
  r->data = &gEmptyData;
}

}  // namespace

void rgnTranslate(RegionRec* r, int32_t dx, int32_t dy) {
  // 64-bit sums: a delta near the 32-bit limit must not overflow.
  const int64_t x1 = r->extents.x1 + static_cast<int64_t>(dx);
  const int64_t y1 = r->extents.y1 + static_cast<int64_t>(dy);
  const int64_t x2 = r->extents.x2 + static_cast<int64_t>(dx);
  const int64_t y2 = r->extents.y2 + static_cast<int64_t>(dy);
  // Stored with truncating casts first; the checks below correct this when the move leaves the
  // range.
  r->extents = RegionBox{static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                         static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
  const int nbox = r->data ? r->data->numRects : 0;
  // All four margins non-negative means the moved extents stay in range, and so does every box
  // inside them, so the plain 16-bit adds do not wrap.
  if (((x1 - INT16_MIN) | (y1 - INT16_MIN) | (INT16_MAX - x2) | (INT16_MAX - y2)) >= 0) {
    RegionBox* box = nbox ? r->data->boxes() : nullptr;
    for (int i = 0; i < nbox; i++, box++) {
      box->x1 = static_cast<int16_t>(box->x1 + dx);
      box->y1 = static_cast<int16_t>(box->y1 + dy);
      box->x2 = static_cast<int16_t>(box->x2 + dx);
      box->y2 = static_cast<int16_t>(box->y2 + dy);
    }
    return;
  }
  if (outsideRange(x1, y1, x2, y2)) {
    makeEmpty(r);
    return;
  }
  clipMoved(&r->extents, x1, y1, x2, y2);
  if (!nbox) return;

  RegionBox* in = r->data->boxes();
  RegionBox* out = in;
  // Compacts in place: out trails in, and each dropped box lowers numRects.
  for (int i = 0; i < nbox; i++, in++) {
    const int64_t bx1 = in->x1 + static_cast<int64_t>(dx);
    const int64_t by1 = in->y1 + static_cast<int64_t>(dy);
    const int64_t bx2 = in->x2 + static_cast<int64_t>(dx);
    const int64_t by2 = in->y2 + static_cast<int64_t>(dy);
    if (outsideRange(bx1, by1, bx2, by2)) {
      r->data->numRects--;
      continue;
    }
    *out = RegionBox{static_cast<int16_t>(bx1), static_cast<int16_t>(by1),
                     static_cast<int16_t>(bx2), static_cast<int16_t>(by2)};
    clipMoved(out, bx1, by1, bx2, by2);
    out++;
  }
  // out and in advance together when no box was dropped, so the count is unchanged and the clipped
  // extents stand.
  if (out == in) return;
  if (r->data->numRects == 0) {
    makeEmpty(r);
  } else if (r->data->numRects == 1) {
    r->extents = r->data->boxes()[0];
    rgnFreeData(r);
    r->data = nullptr;
  } else {
    rgnSetExtents(r);
  }
}

// Boxes are half-open, so a point on a right or bottom edge is outside. When box is non-null it
// receives the containing box.
bool rgnContainsPoint(const RegionRec* r, int32_t x, int32_t y, RegionBox* box) {
  const int n = rgnNumRects(r);
  const RegionBox& e = r->extents;
  if (n == 0 || !(x >= e.x1 && x < e.x2 && y >= e.y1 && y < e.y2)) return false;
  if (n == 1) {
    if (box) *box = e;
    return true;
  }
  const RegionBox* b = r->data->boxes();
  const RegionBox* end = b + n;
  // Boxes are sorted by band, so y2 never decreases: search for the first
  // box below the point's row.
  b = std::partition_point(b, end, [y](const RegionBox& bx) { return bx.y2 <= y; });
  for (; b != end; ++b) {
    // Reaching a box below the point's row means the row falls in a gap between bands; being left
    // of a span in the row means it falls in a gap between spans, since later spans start further
    // right.
    if (y < b->y1 || x < b->x1) return false;
    if (x >= b->x2) continue;
    if (box) *box = *b;
    return true;
  }
  return false;
}

// Tracks (x, y), the first point of rect not yet known to be covered, and stops once both an
// inside part and an outside part are found. The result is inside when the covered rows reach
// rect.y2. Example: a band over y 0..10 with spans [0,4) and [6,10), and rect (0,0,10,5): the
// first span sets partIn, ends before x 10, sets partOut and gives partly inside.
RegionPlacement rgnContainsRect(const RegionRec* r, const RegionBox& rect) {
  const int n = rgnNumRects(r);
  if (n == 0 || !extentsOverlap(r->extents, rect)) return kRegionOutside;
  if (n == 1) return subsumes(r->extents, rect) ? kRegionInside : kRegionPartlyInside;

  bool partIn = false, partOut = false;
  int x = rect.x1, y = rect.y1;
  const RegionBox* b = r->data->boxes();
  const RegionBox* end = b + n;
  for (; b != end; ++b) {
    if (b->y2 <= y) continue;  // not yet at the current row, or rest of a finished band
    if (b->y1 > y) {
      partOut = true;  // a gap above this band
      if (partIn || b->y1 >= rect.y2) break;
      y = b->y1;
    }
    // A span ending at or left of x adds nothing to the current row.
    if (b->x2 <= x) continue;
    if (b->x1 > x) {
      partOut = true;
      if (partIn) break;
    }
    if (b->x1 < rect.x2) {
      partIn = true;
      if (partOut) break;
    }
    // This span covers the rest of the row, so the rectangle is covered down to the band's bottom
    // and the next band starts again from rect.x1.
    if (b->x2 >= rect.x2) {
      y = b->y2;
      if (y >= rect.y2) break;
      x = rect.x1;
    } else {
      partOut = true;
      break;
    }
  }
  if (!partIn) return kRegionOutside;
  return y < rect.y2 ? kRegionPartlyInside : kRegionInside;
}

// Compares the stored form: extents, then the count, then each box in order.
bool rgnEqual(const RegionRec* a, const RegionRec* b) {
  if (a->extents != b->extents) return false;
  const int n = rgnNumRects(a);
  if (n != rgnNumRects(b)) return false;
  const RegionBox* ra = rgnRects(a);
  const RegionBox* rb = rgnRects(b);
  for (int i = 0; i < n; i++) {
    if (ra[i] != rb[i]) return false;
  }
  return true;
}

// rects holds four int32 values per box in x1, y1, x2, y2 order, narrowed by cast rather than
// clamped. The boxes are taken in the order given; band order is not checked.
bool rgnSetFromRects(RegionRec* r, int n, const int32_t* rects) {
  auto box = [rects](int i) {
    return RegionBox{static_cast<int16_t>(rects[4 * i]), static_cast<int16_t>(rects[4 * i + 1]),
                     static_cast<int16_t>(rects[4 * i + 2]),
                     static_cast<int16_t>(rects[4 * i + 3])};
  };
  if (n == 1) {
    rgnFreeData(r);
    r->extents = box(0);
    r->data = nullptr;
    return true;
  }
  // The region is emptied first, so n <= 0 leaves it empty with a block of its own kept for reuse.
  makeExtentsEmpty(r);
  if (ownsBlock(r))
    r->data->numRects = 0;
  else
    r->data = &gEmptyData;
  if (n <= 0) return true;

  // The new block is filled before the old one is freed; a failed allocation breaks r.
  RegionData* d = reallocData(nullptr, n);
  if (!d) return rgnBreak(r);
  d->size = n;
  d->numRects = n;
  for (int i = 0; i < n; i++) d->boxes()[i] = box(i);
  rgnFreeData(r);
  r->data = d;
  rgnSetExtents(r);
  return true;
}

}  // namespace rfb

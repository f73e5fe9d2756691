// The region core: sets of pixels held as sorted 16-bit boxes in horizontal
// bands, combined with the banded-rectangle algorithm.
//
// A RegionRec is a bounding box plus a pointer to a block of boxes. The
// pointer decides what the record means:
//   null                    exactly one box, the extents themselves;
//   rgnEmptyData()          empty;
//   rgnBrokenData()         broken: an allocation failed (behaves as empty);
//   a block of its own      numRects boxes (size >= 1 boxes of room).
// The two shared blocks have size 0, are never written or freed, and are
// told apart only by identity. A block of size >= 1 belongs to exactly one
// record, which frees it.
//
// Band invariant of every record with two or more boxes: boxes are sorted by
// y1 then x1 and non-empty; boxes with the same y1 share y2 and form a band;
// bands do not overlap vertically; boxes within a band do not overlap; two
// bands that touch vertically never have the same x spans (they are merged
// as they are produced). After every set operation and translation the
// extents are the bounding box of the boxes.
//
// No locks: a record is used by one thread. The shared blocks are constant,
// so any number of threads may hold records that point at them. A result of
// false always means the destination is now broken; nothing is thrown.
#ifndef RFB_REGIONCORE_H
#define RFB_REGIONCORE_H

#include <cstddef>
#include <cstdint>

namespace rfb {

// Same inclusive-exclusive meaning as plat::Rect; non-empty when x2 > x1
// and y2 > y1.
struct RegionBox {
  int16_t x1;
  int16_t y1;
  int16_t x2;
  int16_t y2;

  bool operator==(const RegionBox& b) const {
    return x1 == b.x1 && y1 == b.y1 && x2 == b.x2 && y2 == b.y2;
  }
  bool operator!=(const RegionBox& b) const { return !(*this == b); }
  bool isEmpty() const { return x2 <= x1 || y2 <= y1; }
};

// Header of one allocated block; `size` boxes follow it in the same block
// (8 + 8 * size bytes).
struct RegionData {
  int32_t size;
  int32_t numRects;

  RegionBox* boxes() { return reinterpret_cast<RegionBox*>(this + 1); }
  const RegionBox* boxes() const { return reinterpret_cast<const RegionBox*>(this + 1); }
};

struct RegionRec {
  RegionBox extents;
  RegionData* data;
};

// Placement results of rgnContainsRect.
enum RegionPlacement { kRegionInside = 0, kRegionOutside = 1, kRegionPartlyInside = 2 };

// The shared constants: the empty box (0, 0, 0, 0) and the two shared blocks.
const RegionBox& rgnEmptyBox();
RegionData* rgnEmptyData();
RegionData* rgnBrokenData();

// Number of boxes (1 without a block) and a pointer to them (the extents
// without a block).
inline int rgnNumRects(const RegionRec* r) {
  return r->data ? r->data->numRects : 1;
}
inline const RegionBox* rgnRects(const RegionRec* r) {
  return r->data ? r->data->boxes() : &r->extents;
}
inline bool rgnIsBroken(const RegionRec* r) {
  return r->data == rgnBrokenData();
}
// True for empty and broken records: a block present but holding no boxes.
inline bool rgnIsNil(const RegionRec* r) {
  return r->data && r->data->numRects == 0;
}

// The box a rectangle of 32-bit coordinates becomes: each coordinate clamped
// to -32768..32767.
RegionBox rgnClampBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// In every function with a destination, the destination may be the same
// record as an input.

// dst becomes equal to src.
bool rgnCopy(RegionRec* dst, const RegionRec* src);
// dst = a | b, a & b, m - s.
bool rgnUnion(RegionRec* dst, const RegionRec* a, const RegionRec* b);
bool rgnIntersect(RegionRec* dst, const RegionRec* a, const RegionRec* b);
bool rgnSubtract(RegionRec* dst, const RegionRec* m, const RegionRec* s);
// dst = dst | every one of the n (non-empty) boxes, in one sweep down their
// edges: for a canonical dst (see rgnIsCanonical) the same record, box for
// box, as n single unions, in O((m + n) log(m + n)) for m boxes in dst
// rather than a rewrite of dst per box.
bool rgnUnionBoxes(RegionRec* dst, const RegionBox* boxes, int n);
// Whether r is in the one form the set operations give: spans in a band
// apart (never touching), touching bands with different spans, and the
// extents the bounding box. Two records of that form with the same pixels
// are equal box for box.
bool rgnIsCanonical(const RegionRec* r);
// Moves r by (dx, dy); what leaves the 16-bit range is clipped or dropped.
void rgnTranslate(RegionRec* r, int32_t dx, int32_t dy);
// Whether (x, y) is in r; on true the box holding it is stored in *box
// (when box is not null).
bool rgnContainsPoint(const RegionRec* r, int32_t x, int32_t y, RegionBox* box);
// Where the box lies relative to r.
RegionPlacement rgnContainsRect(const RegionRec* r, const RegionBox& box);
// Equal extents, equal box counts and pairwise equal boxes. Two empty
// records whose extents differ are not equal.
bool rgnEqual(const RegionRec* a, const RegionRec* b);
// r takes n rectangles of four 32-bit values (x1, y1, x2, y2) each, stored
// by truncation to 16 bits, in the order given: the caller supplies them in
// band order. n <= 0 empties r.
bool rgnSetFromRects(RegionRec* r, int n, const int32_t* rects);
// Recomputes the extents from the boxes.
void rgnSetExtents(RegionRec* r);
// Makes room for n more boxes (see the growth rule in the .cpp).
bool rgnRectAlloc(RegionRec* r, int n);
// Frees r's own block and puts r into the broken state; returns false.
bool rgnBreak(RegionRec* r);
// Frees r's own block, if any; the caller replaces the pointer.
void rgnFreeData(RegionRec* r);

// Band functions: each appends the output band for y1..y2 of one band of a
// (r1..r1End) and one of b (r2..r2End) to dst; false when dst broke.
using RegionBandFn = bool (*)(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End,
                              const RegionBox* r2, const RegionBox* r2End, int y1, int y2,
                              bool* overlap);
bool rgnUnionBand(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End, const RegionBox* r2,
                  const RegionBox* r2End, int y1, int y2, bool* overlap);
bool rgnIntersectBand(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End,
                      const RegionBox* r2, const RegionBox* r2End, int y1, int y2, bool* overlap);
bool rgnSubtractBand(RegionRec* dst, const RegionBox* r1, const RegionBox* r1End,
                     const RegionBox* r2, const RegionBox* r2End, int y1, int y2, bool* overlap);

// The band-by-band engine behind union, intersection and subtraction.
// appendA/appendB copy the parts of a/b that overlap no band of the other.
bool rgnOp(RegionRec* dst, const RegionRec* a, const RegionRec* b, RegionBandFn bandFn,
           bool appendA, bool appendB, bool* overlap);

// Merges the band starting at curStart into the one starting at prevStart
// when they touch and have the same spans; returns the start of the last band.
int rgnCoalesce(RegionRec* r, int prevStart, int curStart);
// Appends the x spans of boxes..end with the y range y1..y2.
bool rgnAppendNonOverlap(RegionRec* r, const RegionBox* boxes, const RegionBox* end, int y1,
                         int y2);

// Test seam: every block is (re)allocated through this function (default:
// std::realloc; blocks are released with std::free). Returns the previous
// function. Not thread-safe; for tests that inject allocation failures.
using RegionReallocFn = void* (*)(void* block, size_t bytes);
RegionReallocFn rgnSetReallocator(RegionReallocFn fn);

}  // namespace rfb

#endif  // RFB_REGIONCORE_H

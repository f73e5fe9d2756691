// rfb::Region: a set of pixels as an object over the region core
// (rfb/RegionCore.h), whose record it is: sorted 16-bit boxes in
// horizontal bands.
//
// A Region owns its block of boxes; copying copies the boxes, so no two
// objects share a block. Operations that allocate report failure by
// returning false and leaving the destination broken, which behaves as
// empty until it is given a fresh value. No locks: one thread per object
// (the const readers too: see below).
//
// Single boxes united into a region of many boxes (`r.assignUnion(r, box)`)
// are gathered and folded in together by the first reader, in one sweep,
// so that many scattered boxes cost O(n log n) instead of a rewrite of the
// region per box. The boxes out are the same as one union at a time; a
// failure to allocate while folding leaves the region broken then.
#ifndef RFB_REGION_H
#define RFB_REGION_H

#include <vector>

#include "plat/DString.h"
#include "plat/Rect.h"
#include "rfb/pixels/RegionCore.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class Region {
 public:
  // Empty, with extents (0, 0, 0, 0).
  Region();
  // The one box b, or empty when b is empty.
  explicit Region(const RegionBox& b);
  // r clamped to the 16-bit range, or empty when that is empty.
  explicit Region(const plat::Rect& r);
  Region(const Region& other);
  ~Region();
  Region& operator=(const Region& other);

  // Empties the region in place (extents collapse onto their top-left); a
  // block of its own is kept for reuse.
  void clear();
  // A non-empty b makes the region that one box; any other b empties it.
  void reset(const RegionBox& b);
  // Takes n boxes the caller has already put in band order, with their
  // bounding box. With n = 1 the box is `extents` and `boxes` is not read.
  // On allocation failure the region is broken (and a line goes to stderr).
  void setRects(const RegionBox& extents, int n, const RegionBox* boxes);
  // Empties the region, then unions in each rectangle clamped to a box.
  void setFromRects(const std::vector<plat::Rect>& rects);

  // this = a | b, a & b, a - b (this may be a or b). False: allocation
  // failed or an input was broken, and this region is broken.
  bool assignUnion(const Region& a, const Region& b);
  bool assignIntersect(const Region& a, const Region& b);
  bool assignSubtract(const Region& a, const Region& b);

  bool contains(const plat::Point& p) const;
  // Where box b lies relative to this region.
  RegionPlacement placement(const RegionBox& b) const;
  // Same extents and the same boxes in the same order.
  bool equals(const Region& other) const;
  // Moves the region; what leaves the 16-bit range is clipped or dropped.
  void translate(const plat::Point& delta);
  // The union of every box grown outwards to multiples of n (n >= 1; a
  // smaller n gives a copy).
  Region expandedToGrid(int n) const;

  // The text form: "num rects %3d extents %s\n", then "    rect %s\n" per
  // box.
  plat::DString debugPrint() const;

  // Wire form, big-endian: u16 box count, the extents (4 x s16), then the
  // boxes when there are two or more. read() throws plat::Exception when a
  // single box is empty, when the boxes break the band invariant or
  // disagree with the extents, and when no block can be had; the region is
  // then left empty. A short stream throws through the stream, leaving the
  // region sound but partly read.
  void read(rdr::InStream& is);
  // Throws plat::Exception, writing nothing, for more than 65535 boxes.
  void write(rdr::OutStream& os) const;

  const RegionBox& extents() const { return settled().extents; }
  int numRects() const { return rgnNumRects(&settled()); }
  // numRects() boxes in band order (the extents for a one-box region).
  const RegionBox* rects() const { return rgnRects(&settled()); }
  bool isEmpty() const { return rgnIsNil(&settled()); }
  bool isBroken() const { return rgnIsBroken(&settled()); }
  // The record itself, for code that works on the core directly.
  const RegionRec& record() const { return settled(); }

 private:
  // The record with every gathered box folded in.
  const RegionRec& settled() const {
    if (!pending_.empty()) fold();
    return rec_;
  }
  void fold() const;
  // Gathers b for a later fold when that is worth it; false: unite now.
  bool gather(const RegionBox& b);

  mutable RegionRec rec_;
  mutable std::vector<RegionBox> pending_;
};

}  // namespace rfb

#endif  // RFB_REGION_H

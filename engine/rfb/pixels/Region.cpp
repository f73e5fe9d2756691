#include "rfb/pixels/Region.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rfb {

namespace {

// Largest multiple of n not above v, and smallest not below it.
int32_t floorTo(int32_t v, int32_t n) {
  int32_t r = v % n;
  if (r < 0) r += n;
  return v - r;
}
int32_t ceilTo(int32_t v, int32_t n) {
  int32_t r = v % n;
  if (r < 0) r += n;
  return r ? v - r + n : v;
}

// Whether n boxes keep the band invariant (coalescing aside: a region
// whose touching bands were not merged is still a sound region) and have
// `extents` as their bounding box.
bool boxesAreBanded(const RegionBox* b, int n, const RegionBox& extents) {
  int16_t x1 = b[0].x1, x2 = b[0].x2;
  for (int i = 0; i < n; i++) {
    if (b[i].isEmpty()) return false;
    if (b[i].x1 < x1) x1 = b[i].x1;
    if (b[i].x2 > x2) x2 = b[i].x2;
    if (i == 0) continue;
    const RegionBox& prev = b[i - 1];
    if (b[i].y1 == prev.y1) {
      if (b[i].y2 != prev.y2 || b[i].x1 < prev.x2) return false;
    } else if (b[i].y1 < prev.y2) {
      return false;
    }
  }
  return extents == RegionBox{x1, b[0].y1, x2, b[n - 1].y2};
}

// Gathering starts at this many boxes: below it one union is cheap, and
// keeps allocation failures where the caller sees them.
constexpr int kGatherFrom = 64;
// Folded at least this often (and once the gathered boxes outnumber the
// region's), so that the cost stays O(log n) a box and memory bounded.
constexpr size_t kGatherAtMost = 1024;

}  // namespace

Region::Region() : rec_{rgnEmptyBox(), rgnEmptyData()} {}

Region::Region(const RegionBox& b) : Region() {
  reset(b);
}

Region::Region(const plat::Rect& r) : Region() {
  reset(rgnClampBox(r.tl.x, r.tl.y, r.br.x, r.br.y));
}

Region::Region(const Region& other) : Region() {
  rgnCopy(&rec_, &other.settled());
}

Region::~Region() {
  rgnFreeData(&rec_);
  rec_.data = nullptr;
}

Region& Region::operator=(const Region& other) {
  const RegionRec& from = other.settled();
  pending_.clear();
  rgnCopy(&rec_, &from);
  return *this;
}

void Region::fold() const {
  rgnUnionBoxes(&rec_, pending_.data(), static_cast<int>(pending_.size()));
  pending_.clear();
}

bool Region::gather(const RegionBox& b) {
  if (!pending_.empty() &&
      pending_.size() >= std::max<size_t>(kGatherAtMost, static_cast<size_t>(rec_.data->numRects)))
    fold();
  if (pending_.empty()) {
    // Only a region in the one form unions give folds to the same boxes.
    if (!rec_.data || rec_.data->size == 0 || rec_.data->numRects < kGatherFrom ||
        !rgnIsCanonical(&rec_))
      return false;
  }
  try {
    pending_.push_back(b);
  } catch (const std::bad_alloc&) {
    fold();
    return false;
  }
  return true;
}

void Region::clear() {
  pending_.clear();
  rec_.extents.x2 = rec_.extents.x1;
  rec_.extents.y2 = rec_.extents.y1;
  if (rec_.data && rec_.data->size)
    rec_.data->numRects = 0;
  else
    rec_.data = rgnEmptyData();
}

void Region::reset(const RegionBox& b) {
  if (b.isEmpty()) {
    clear();
    return;
  }
  pending_.clear();
  rgnFreeData(&rec_);
  rec_.extents = b;
  rec_.data = nullptr;
}

void Region::setRects(const RegionBox& extents, int n, const RegionBox* boxes) {
  if (n <= 0) {
    clear();
    return;
  }
  pending_.clear();
  if (n == 1) {
    rgnFreeData(&rec_);
    rec_.extents = extents;
    rec_.data = nullptr;
    return;
  }
  if (!rec_.data || rec_.data->size < n) {
    rgnFreeData(&rec_);
    rec_.data = rgnEmptyData();
    if (!rgnRectAlloc(&rec_, n)) {  // broken now
      std::fputs("failed to re-allocate data", stderr);
      return;
    }
  }
  rec_.data->numRects = n;
  rec_.extents = extents;
  std::memcpy(rec_.data->boxes(), boxes, static_cast<size_t>(n) * sizeof(RegionBox));
}

void Region::setFromRects(const std::vector<plat::Rect>& rects) {
  clear();
  Region one;
  for (const plat::Rect& r : rects) {
    one.reset(rgnClampBox(r.tl.x, r.tl.y, r.br.x, r.br.y));
    assignUnion(*this, one);
  }
}

bool Region::assignUnion(const Region& a, const Region& b) {
  if (&a == this && &b != this && b.pending_.empty() && !b.rec_.data && gather(b.rec_.extents))
    return true;
  const RegionRec& ra = a.settled();
  const RegionRec& rb = b.settled();
  pending_.clear();  // empty when this is an input; overwritten otherwise
  return rgnUnion(&rec_, &ra, &rb);
}

bool Region::assignIntersect(const Region& a, const Region& b) {
  const RegionRec& ra = a.settled();
  const RegionRec& rb = b.settled();
  pending_.clear();
  return rgnIntersect(&rec_, &ra, &rb);
}

bool Region::assignSubtract(const Region& a, const Region& b) {
  const RegionRec& ra = a.settled();
  const RegionRec& rb = b.settled();
  pending_.clear();
  return rgnSubtract(&rec_, &ra, &rb);
}

bool Region::contains(const plat::Point& p) const {
  return rgnContainsPoint(&settled(), p.x, p.y, nullptr);
}

RegionPlacement Region::placement(const RegionBox& b) const {
  return rgnContainsRect(&settled(), b);
}

bool Region::equals(const Region& other) const {
  return rgnEqual(&settled(), &other.settled());
}

void Region::translate(const plat::Point& delta) {
  settled();
  rgnTranslate(&rec_, delta.x, delta.y);
}

Region Region::expandedToGrid(int n) const {
  if (n < 1) return *this;
  Region result;
  Region one;
  const RegionBox* boxes = isEmpty() ? nullptr : rects();
  const int count = isEmpty() ? 0 : numRects();
  for (int i = 0; i < count; i++) {
    const RegionBox& b = boxes[i];
    one.reset(rgnClampBox(floorTo(b.x1, n), floorTo(b.y1, n), ceilTo(b.x2, n), ceilTo(b.y2, n)));
    result.assignUnion(result, one);
  }
  return result;
}

void Region::read(rdr::InStream& is) {
  settled();  // a short stream leaves the region as it was
  const int count = is.readU16();
  RegionBox e;
  e.x1 = is.readS16();
  e.y1 = is.readS16();
  e.x2 = is.readS16();
  e.y2 = is.readS16();
  if (count == 0) {
    rgnFreeData(&rec_);
    rec_.extents = e;
    rec_.data = rgnEmptyData();
    return;
  }
  if (count == 1) {
    if (e.isEmpty()) {
      rgnFreeData(&rec_);
      rec_ = RegionRec{rgnEmptyBox(), rgnEmptyData()};
      throw plat::Exception("bad region data: empty box");
    }
    rgnFreeData(&rec_);
    rec_.extents = e;
    rec_.data = nullptr;
    return;
  }
  if (!rec_.data || rec_.data->size < count) {
    rgnFreeData(&rec_);
    rec_.extents = rgnEmptyBox();
    rec_.data = rgnEmptyData();
    if (!rgnRectAlloc(&rec_, count)) {
      rec_.data = rgnEmptyData();  // empty, not broken
      throw plat::Exception("failed to allocate region buffer");
    }
  }
  // The boxes count only once all of them have arrived, so a short stream
  // leaves a sound (empty) region behind.
  rec_.data->numRects = 0;
  RegionBox* boxes = rec_.data->boxes();
  for (int i = 0; i < count; i++) {
    boxes[i].x1 = is.readS16();
    boxes[i].y1 = is.readS16();
    boxes[i].x2 = is.readS16();
    boxes[i].y2 = is.readS16();
  }
  if (!boxesAreBanded(boxes, count, e)) {
    rgnFreeData(&rec_);
    rec_ = RegionRec{rgnEmptyBox(), rgnEmptyData()};
    throw plat::Exception("bad region data: boxes out of band order");
  }
  rec_.data->numRects = count;
  rec_.extents = e;
}

void Region::write(rdr::OutStream& os) const {
  const int n = numRects();
  if (n > 65535) throw plat::Exception("region has too many boxes to write");
  os.writeU16(static_cast<uint16_t>(n));
  os.writeS16(rec_.extents.x1);
  os.writeS16(rec_.extents.y1);
  os.writeS16(rec_.extents.x2);
  os.writeS16(rec_.extents.y2);
  if (n < 2) return;
  const RegionBox* boxes = rects();
  for (int i = 0; i < n; i++) {
    os.writeS16(boxes[i].x1);
    os.writeS16(boxes[i].y1);
    os.writeS16(boxes[i].x2);
    os.writeS16(boxes[i].y2);
  }
}

plat::DString Region::debugPrint() const {
  auto text = [](const RegionBox& b) { return plat::RectText(plat::Rect(b.x1, b.y1, b.x2, b.y2)); };
  const int n = isEmpty() ? 0 : numRects();
  plat::DString out;
  out.appendFormat("num rects %3d extents %s\n", n, text(rec_.extents).text);
  const RegionBox* boxes = rects();
  for (int i = 0; i < n; i++) out.appendFormat("    rect %s\n", text(boxes[i]).text);
  return out;
}

}  // namespace rfb

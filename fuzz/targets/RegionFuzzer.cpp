// rfb::Region's wire form, regions one after another arriving in pieces.
// Each region read must be sound, write back to bytes that read as the
// same region, and combine with the one before it: union, intersection and
// difference must hold exactly the points set algebra says, sampled at
// every box corner of both regions.
//
// Input: arrival plan, then the wire bytes.
#include <cstdint>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "plat/DString.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/pixels/Region.h"

namespace {

std::vector<plat::Point> samplePoints(const rfb::Region& a, const rfb::Region& b) {
  std::vector<plat::Point> points;
  for (const rfb::Region* r : {&a, &b}) {
    const rfb::RegionBox* boxes = r->rects();
    for (int i = 0; i < r->numRects() && points.size() < 4096; ++i) {
      const rfb::RegionBox& box = boxes[i];
      for (int dx : {-1, 0}) {
        for (int dy : {-1, 0}) {
          points.emplace_back(box.x1 + dx, box.y1 + dy);
          points.emplace_back(box.x2 + dx, box.y2 + dy);
        }
      }
    }
  }
  return points;
}

void checkRegion(const rfb::Region& r) {
  FUZZ_CHECK(!r.isBroken());
  rdr::MemOutStream out;
  r.write(out);
  rdr::MemInStream in(out.data(), static_cast<size_t>(out.length()));
  rfb::Region again;
  FUZZ_MUST(again.read(in));
  FUZZ_CHECK(again.equals(r));
  plat::DString text = r.debugPrint();
  (void)text;
}

void combine(const rfb::Region& a, const rfb::Region& b) {
  rfb::Region both, either, aOnly;
  if (!both.assignIntersect(a, b) || !either.assignUnion(a, b) || !aOnly.assignSubtract(a, b))
    return;  // out of memory
  for (const plat::Point& p : samplePoints(a, b)) {
    const bool inA = a.contains(p), inB = b.contains(p);
    FUZZ_CHECK(both.contains(p) == (inA && inB));
    FUZZ_CHECK(either.contains(p) == (inA || inB));
    FUZZ_CHECK(aOnly.contains(p) == (inA && !inB));
  }
  checkRegion(either);
  rfb::Region moved(a);
  moved.translate(plat::Point(b.extents().x1, b.extents().y2));
  FUZZ_CHECK(!moved.isBroken());
  rfb::Region grid = a.expandedToGrid(1 + (b.numRects() & 63));
  FUZZ_CHECK(!grid.isBroken());
  for (const plat::Point& p : samplePoints(a, a))
    if (a.contains(p)) FUZZ_CHECK(grid.contains(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  arrivals.add(input.rest());
  arrivals.close();
  rdr::InStream& in = arrivals.stream();
  rfb::Region previous;
  try {
    arrivals.run([&] {
      for (;;) {
        in.setCheckpoint();
        rfb::Region r;
        r.read(in);
        checkRegion(r);
        combine(r, previous);
        combine(previous, r);
        previous = r;
      }
      return true;
    });
  } catch (plat::Exception&) {
  }
  return 0;
}

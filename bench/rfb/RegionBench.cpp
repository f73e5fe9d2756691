// Region union and subtraction under the patterns a busy framebuffer update
// produces: one union per drawn rectangle into the update's region, in
// rectangles per second; holes punched into a full-screen region; two
// complex regions combined; and one small rectangle into a region of many
// boxes beside memcpy of that region's boxes (BM_CopyBoxesFloor), the copy
// the banded representation makes of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "rfb/pixels/Region.h"

namespace {

using rfb::Region;
using rfb::RegionBox;

RegionBox box(int x1, int y1, int x2, int y2) {
  return RegionBox{int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
}

// Tiles of `tile` pixels covering a width x height screen in raster order.
std::vector<RegionBox> rasterTiles(int width, int height, int tile) {
  std::vector<RegionBox> tiles;
  for (int y = 0; y < height; y += tile)
    for (int x = 0; x < width; x += tile)
      tiles.push_back(box(x, y, std::min(x + tile, width), std::min(y + tile, height)));
  return tiles;
}

// `count` small rectangles scattered over a 1920x1080 screen (seeded).
std::vector<RegionBox> scattered(int count) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> x(0, 1919 - 32), y(0, 1079 - 32), len(4, 32);
  std::vector<RegionBox> boxes;
  for (int i = 0; i < count; i++) {
    const int bx = x(rng), by = y(rng);
    boxes.push_back(box(bx, by, bx + len(rng), by + len(rng)));
  }
  return boxes;
}

void unionAll(benchmark::State& state, const std::vector<RegionBox>& boxes) {
  Region region;
  Region one;
  for (auto _ : state) {
    region.clear();
    for (const RegionBox& b : boxes) {
      one.reset(b);
      region.assignUnion(region, one);
    }
    benchmark::DoNotOptimize(region.numRects());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(boxes.size()));
  state.counters["boxes_out"] = region.numRects();
}

// Hextile-sized tiles of a full 1920x1080 update: the region stays one box
// per band row, so each union is near constant time.
void BM_UnionRasterTiles(benchmark::State& state) {
  unionAll(state, rasterTiles(1920, 1080, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_UnionRasterTiles)->Arg(16)->Arg(64);

// A sparse update: rectangles scattered over the screen.
void BM_UnionScattered(benchmark::State& state) {
  unionAll(state, scattered(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_UnionScattered)->Arg(100)->Arg(1000);

// Punching many small holes into a full-screen region.
void BM_SubtractScattered(benchmark::State& state) {
  const std::vector<RegionBox> holes = scattered(static_cast<int>(state.range(0)));
  const Region screen(box(0, 0, 1920, 1080));
  Region region;
  Region one;
  for (auto _ : state) {
    region = screen;
    for (const RegionBox& b : holes) {
      one.reset(b);
      region.assignSubtract(region, one);
    }
    benchmark::DoNotOptimize(region.numRects());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(holes.size()));
  state.counters["boxes_out"] = region.numRects();
}
BENCHMARK(BM_SubtractScattered)->Arg(100)->Arg(1000);

// Two complex regions combined in one pass each way.
void BM_CombineComplexRegions(benchmark::State& state) {
  const std::vector<RegionBox> a = scattered(500);
  std::vector<RegionBox> b = scattered(1000);
  b.erase(b.begin(), b.begin() + 500);
  Region ra, rb, out;
  for (const RegionBox& x : a) ra.assignUnion(ra, Region(x));
  for (const RegionBox& x : b) rb.assignUnion(rb, Region(x));
  for (auto _ : state) {
    out.assignUnion(ra, rb);
    out.assignSubtract(ra, rb);
    out.assignIntersect(ra, rb);
    benchmark::DoNotOptimize(out.numRects());
  }
  state.SetItemsProcessed(state.iterations() * 3 * (ra.numRects() + rb.numRects()));
}
BENCHMARK(BM_CombineComplexRegions);

// One small rectangle into a region of many boxes: the banded algorithm
// rewrites the whole region, so its cost is set beside copying the region's
// boxes with memcpy (BM_CopyBoxesFloor, same sizes).
Region manyBoxes(int count) {
  Region r;
  for (const RegionBox& b : scattered(count)) r.assignUnion(r, Region(b));
  return r;
}

void BM_UnionIntoLargeRegion(benchmark::State& state) {
  const Region base = manyBoxes(static_cast<int>(state.range(0)));
  const Region one(box(900, 500, 920, 520));
  Region out;
  for (auto _ : state) {
    out.assignUnion(base, one);
    benchmark::DoNotOptimize(out.numRects());
  }
  state.counters["boxes"] = base.numRects();
  state.SetBytesProcessed(state.iterations() * base.numRects() *
                          static_cast<int64_t>(sizeof(RegionBox)));
}
BENCHMARK(BM_UnionIntoLargeRegion)->Arg(100)->Arg(1000);

void BM_CopyBoxesFloor(benchmark::State& state) {
  const Region base = manyBoxes(static_cast<int>(state.range(0)));
  std::vector<RegionBox> out(base.numRects());
  for (auto _ : state) {
    std::memcpy(out.data(), base.rects(), out.size() * sizeof(RegionBox));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["boxes"] = base.numRects();
  state.SetBytesProcessed(state.iterations() * base.numRects() *
                          static_cast<int64_t>(sizeof(RegionBox)));
}
BENCHMARK(BM_CopyBoxesFloor)->Arg(100)->Arg(1000);

}  // namespace

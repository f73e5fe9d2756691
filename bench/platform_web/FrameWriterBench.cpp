// The web bridge's frame path, piece by piece, beside its limits, on the
// test server's desktop at 1920x1080 and 1280x720 (each pair of pictures a
// 60 fps frame apart):
//   BM_FindChanges/W/H/K   the change finder over two pictures: K 0 nothing
//                          changed, 1 the animated desktop, 2 the whole-screen
//                          mode (every pixel but the shapes' insides)
//   BM_Memcmp/W/H          memcmp of two equal pictures: the limit of K 0
//   BM_Convert/W/H/L       a whole picture to R, G, B, 0xff: L -1 the plain
//                          loop, else the engine's translation at SIMD level L
//                          (0 portable, 1 SSE2, 2 AVX2, 3 AVX-512; the levels
//                          the machine lacks are skipped)
//   BM_Memcpy/W/H          memcpy of a picture's bytes: the converter's limit
//   BM_WriteMessage/W/H/K  the message (finder, engine converter, headers)
//                          for K as above, or 3: the whole picture, no finder
//   BM_DemoSequence/W/H/M  two seconds of the desktop at 60 fps (M 1: the
//                          whole-screen mode), message after message; its
//                          counters: updates, bytes per update, their ratio
//                          to the changed pixels at 4 bytes each plus the
//                          headers (the goal: 1.2 at most) overall and at
//                          worst, and for the small updates (less than a
//                          quarter of the picture: the shapes and the
//                          counter, between the gradient's steps) their
//                          bytes, ratio, rectangles, and the bytes one box
//                          around all their changes would take (what a
//                          changed box handed along with the flush gives)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DemoSurface.h"
#include "host/EngineRgba.h"
#include "pp/Surface.h"
#include "rfb/pixels/SimdLevel.h"
#include "web/Bridge.h"
#include "web/ChangeFinder.h"
#include "web/FrameWriter.h"
#include "web/RgbaConverter.h"

namespace {

using web::ChangeFinder;

constexpr std::int64_t kFrameMs = 1000 / 60;

struct Pair {
  pp::Surface before;
  pp::Surface after;
};

// Kind 0: the same picture twice; 1: the animated desktop a frame on; 2:
// the whole-screen mode a frame on.
Pair pair(int width, int height, int kind) {
  const std::int64_t t = 1500;  // within one second: the slow gradient stays
  return Pair{benchweb::demoSurface(width, height, t, kind == 2),
              benchweb::demoSurface(width, height, kind == 0 ? t : t + kFrameMs, kind == 2)};
}

ChangeFinder::Picture picture(const pp::Surface& s) {
  return ChangeFinder::Picture{s.pixels->data(), static_cast<std::size_t>(s.stride)};
}

std::int64_t frameBytes(const benchmark::State& state) {
  return state.range(0) * state.range(1) * 4;
}

void BM_FindChanges(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Pair p = pair(w, h, static_cast<int>(state.range(2)));
  ChangeFinder finder;
  std::size_t rects = 0;
  for (auto _ : state) {
    rects = finder.find(picture(p.before), picture(p.after), w, h).size();
    benchmark::DoNotOptimize(rects);
  }
  state.counters["rects"] = static_cast<double>(rects);
  state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

void BM_Memcmp(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(frameBytes(state));
  std::vector<std::uint8_t> a(bytes, 7), b(bytes, 7);
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), bytes));
  state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

void BM_Convert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  if (level > static_cast<int>(rfb::supportedSimdLevel()))
    return state.SkipWithError("no such level here");
  const rfb::SimdLevel active = rfb::activeSimdLevel();
  web::RgbaConverter convert = web::convertToRgbaPlain;
  if (level >= 0) {
    rfb::setActiveSimdLevel(static_cast<rfb::SimdLevel>(level));
    convert = host::engineRgbaConverter();
  }
  const pp::Surface s = benchweb::demoSurface(w, h, 1500, false);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(frameBytes(state)));
  for (auto _ : state) {
    convert(s.format, s.pixels->data(), static_cast<std::size_t>(s.stride), out.data(),
            static_cast<std::size_t>(w) * 4, w, h);
    benchmark::ClobberMemory();
  }
  rfb::setActiveSimdLevel(active);
  state.SetLabel(level < 0 ? "plain" : rfb::simdLevelName(static_cast<rfb::SimdLevel>(level)));
  state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(frameBytes(state));
  std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

void BM_WriteMessage(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int kind = static_cast<int>(state.range(2));
  const Pair p = pair(w, h, kind == 3 ? 1 : kind);
  web::FrameWriter writer(host::engineRgbaConverter());
  for (auto _ : state) {
    if (writer.write(kind == 3 ? nullptr : &p.before, p.after) ==
        web::FrameWriter::Result::kUnusable) {
      return state.SkipWithError("unusable");
    }
  }
  state.counters["message_bytes"] = static_cast<double>(writer.size());
  state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

void BM_DemoSequence(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool whole = state.range(2) != 0;
  constexpr int kFrames = 120;
  // Across a second's turn, where the slow gradient moves too.
  std::vector<pp::Surface> frames;
  for (int i = 0; i <= kFrames; ++i)
    frames.push_back(benchweb::demoSurface(w, h, 1000 + i * 1000 / 60, whole));
  web::FrameWriter writer(host::engineRgbaConverter());
  // Sums over the updates; [1] only those that change less than a quarter
  // of the picture (the moving shapes and the counter).
  double bytes[2] = {}, least[2] = {}, rects[2] = {}, box[2] = {}, worst = 0;
  int updates[2] = {};
  for (auto _ : state) {
    for (int i = 1; i <= kFrames; ++i) {
      if (writer.write(&frames[i - 1], frames[i]) != web::FrameWriter::Result::kWritten) continue;
      state.PauseTiming();
      // The changed pixels and their bounding box, counted plainly.
      std::int64_t changed = 0;
      int x0 = w, y0 = h, x1 = -1, y1 = -1;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (frames[i - 1].pixel(x, y) == frames[i].pixel(x, y)) continue;
          ++changed;
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      }
      const double headers =
          web::Bridge::kFrameHeaderBytes +
          web::Bridge::kRectHeaderBytes * static_cast<double>(writer.rectCount());
      const double floor = 4.0 * static_cast<double>(changed) + headers;
      worst = std::max(worst, static_cast<double>(writer.size()) / floor);
      for (int k = 0; k < 2; ++k) {
        if (k == 1 && changed * 4 >= static_cast<std::int64_t>(w) * h) continue;
        bytes[k] += static_cast<double>(writer.size());
        least[k] += floor;
        rects[k] += static_cast<double>(writer.rectCount());
        box[k] += web::Bridge::kFrameHeaderBytes + web::Bridge::kRectHeaderBytes +
                  4.0 * (x1 - x0 + 1) * (y1 - y0 + 1);
        ++updates[k];
      }
      state.ResumeTiming();
    }
  }
  state.counters["updates"] = updates[0];
  state.counters["bytes_per_update"] = bytes[0] / updates[0];
  state.counters["ratio"] = bytes[0] / least[0];
  state.counters["worst_ratio"] = worst;
  state.counters["small_updates"] = updates[1];
  if (updates[1] > 0) {
    state.counters["small_bytes"] = bytes[1] / updates[1];
    state.counters["small_ratio"] = bytes[1] / least[1];
    state.counters["small_rects"] = rects[1] / updates[1];
    state.counters["small_one_box_bytes"] = box[1] / updates[1];
  }
}

#define SIZES(bench, ...)                                                                      \
  BENCHMARK(bench)->ArgsProduct({{1920}, {1080}, __VA_ARGS__})->Unit(benchmark::kMicrosecond); \
  BENCHMARK(bench)->ArgsProduct({{1280}, {720}, __VA_ARGS__})->Unit(benchmark::kMicrosecond)

SIZES(BM_FindChanges, {0, 1, 2});
SIZES(BM_Memcmp, {0});
SIZES(BM_Convert, {-1, 0, 1, 2, 3});
SIZES(BM_Memcpy, {0});
SIZES(BM_WriteMessage, {1, 2, 3});
BENCHMARK(BM_DemoSequence)
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Scaling a full-HD frame, in megapixels of the scaled image per second
// ("Mpixels"): down to 1280x720 (1.5x), down to 960x540 (2x), down to
// 1366x768 (a ratio whose overlaps need whole sums), at its own size (a
// copy) and up to 2560x1440, through the fixed 24-in-32 kernel, the
// format-driven same-format kernel, the 16-bit 565 kernel and the general
// kernel that converts through 8-bit colours; rgb888 also at the portable
// level ("portable" label) to show what the row steps add, and with its
// rows split across 2 and 4 threads (third argument) as a caller may allow.
// BM_ScaleRgb888From scales other source sizes by about 1.5x (640x480 to
// 426x320, whose overlaps need whole sums; 480x360 to 320x240 and 3840x2160
// to 2560x1440 exactly), for the cost per pixel from small frames to 4K. BM_MemcpySourceFrame is
// the limit in the same run: one memcpy of the source frame (and BM_MemcpySource of the other
// sources), as every kernel reads each source byte at least once; BM_MemcpySource/2560/1440 is
// that of the largest scaled image, which an enlargement writes once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qov/Scaler.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/SimdLevel.h"

namespace {

using rfb::PixelFormat;

constexpr int kSourceWidth = 1920;
constexpr int kSourceHeight = 1080;

void setCounters(benchmark::State& state, int64_t pixelsPerIteration) {
  state.counters["Mpixels"] = benchmark::Counter(
      static_cast<double>(pixelsPerIteration) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

void scaleFrom(benchmark::State& state, const PixelFormat& srcPF, const PixelFormat& dstPF, int sw,
               int sh, int dw, int dh, int threads) {
  rfb::ManagedPixelBuffer source(srcPF, sw, sh);
  int stride = 0;
  uint8_t* bytes = source.getPixelsRW(source.getRect(), &stride);
  std::mt19937 rng(1);
  for (int64_t i = 0; i < source.sizeBytes(); i++) bytes[i] = static_cast<uint8_t>(rng());

  qov::Scaler scaler;
  if (threads > 1) scaler.setThreads(threads);
  scaler.setSource(&source, false);
  scaler.setDestinationFormat(dstPF, nullptr);
  scaler.setDestinationSize(dw, dh);
  rfb::ManagedPixelBuffer out(dstPF, dw, dh);
  uint8_t* dst = out.getPixelsRW(out.getRect(), &stride);
  for (auto _ : state) {
    scaler.getImage(dst, out.getRect(), stride);
    benchmark::ClobberMemory();
  }
  setCounters(state, int64_t(dw) * dh);
}

void scaleFrame(benchmark::State& state, const PixelFormat& srcPF, const PixelFormat& dstPF) {
  scaleFrom(state, srcPF, dstPF, kSourceWidth, kSourceHeight, static_cast<int>(state.range(0)),
            static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
}

void BM_ScaleRgb888(benchmark::State& state) {
  scaleFrame(state, PixelFormat::rgb888(), PixelFormat::rgb888());
}
void BM_ScaleRgb888Portable(benchmark::State& state) {
  rfb::setActiveSimdLevel(rfb::SimdLevel::kPortable);
  state.SetLabel("portable");
  scaleFrame(state, PixelFormat::rgb888(), PixelFormat::rgb888());
  rfb::setActiveSimdLevel(rfb::supportedSimdLevel());
}
void BM_ScaleSameFormat32(benchmark::State& state) {
  scaleFrame(state, PixelFormat::bgr888(), PixelFormat::bgr888());
}
void BM_ScaleRgb565(benchmark::State& state) {
  scaleFrame(state, PixelFormat::rgb565(), PixelFormat::rgb565());
}
// BGRA with alpha to rgb888: the formats differ, so colours go through 8 bits.
void BM_ScaleGeneric32to32(benchmark::State& state) {
  scaleFrame(state, PixelFormat::littleEndianBGRA32(), PixelFormat::rgb888());
}

#define SCALE_SIZES           \
  Args({1280, 720, 1})        \
      ->Args({960, 540, 1})   \
      ->Args({1366, 768, 1})  \
      ->Args({1920, 1080, 1}) \
      ->Args({2560, 1440, 1}) \
      ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ScaleRgb888)->SCALE_SIZES;
BENCHMARK(BM_ScaleRgb888Portable)
    ->Args({1280, 720, 1})
    ->Args({960, 540, 1})
    ->Args({1366, 768, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleRgb888)
    ->Args({1280, 720, 2})
    ->Args({960, 540, 2})
    ->Args({1366, 768, 2})
    ->Args({1280, 720, 4})
    ->Args({960, 540, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_ScaleRgb888From(benchmark::State& state) {
  scaleFrom(state, PixelFormat::rgb888(), PixelFormat::rgb888(), static_cast<int>(state.range(0)),
            static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
            static_cast<int>(state.range(3)), 1);
}
BENCHMARK(BM_ScaleRgb888From)
    ->Args({640, 480, 426, 320})
    ->Args({480, 360, 320, 240})
    ->Args({3840, 2160, 2560, 1440})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleSameFormat32)->SCALE_SIZES;
BENCHMARK(BM_ScaleRgb565)->SCALE_SIZES;
BENCHMARK(BM_ScaleGeneric32to32)->SCALE_SIZES;

void memcpyFrame(benchmark::State& state, int width, int height) {
  const size_t bytes = size_t(width) * height * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  setCounters(state, int64_t(width) * height);
}
void BM_MemcpySourceFrame(benchmark::State& state) {
  memcpyFrame(state, kSourceWidth, kSourceHeight);
}
BENCHMARK(BM_MemcpySourceFrame)->Unit(benchmark::kMillisecond);
void BM_MemcpySource(benchmark::State& state) {
  memcpyFrame(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_MemcpySource)
    ->Args({640, 480})
    ->Args({3840, 2160})
    ->Args({2560, 1440})
    ->Unit(benchmark::kMillisecond);

}  // namespace

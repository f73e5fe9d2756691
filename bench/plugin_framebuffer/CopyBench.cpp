// Copying the session frame buffer into a view's image, beside its limit.
//   BM_SameSizeCopy/W/H     the word-for-word copy (alpha forced opaque)
//   BM_MemcpyFrame/W/H      memcpy of the same W x H x 4 bytes: the goal is
//                           a same-size copy at 0.9 of its speed or better
//   BM_ScaledCopy/W/H/w/h   the area-averaging scale of a W x H frame into a
//                           w x h view, one thread
//   BM_MemcpyLarger/W/H/w/h memcpy of the larger image's bytes: the goal is
//                           a scaled copy at 0.3 of its speed or better
//   BM_FillOpaqueBlack      the black fill of a 1080p image
// Bytes per second are counted on the frame's bytes for the copies and on
// the larger image's bytes for the scaled ones, so the rates compare
// directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "framebuffer/FrameBufferUtils.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "thread/Lock.h"

namespace {

namespace fbu = nacl::FrameBufferUtils;

std::shared_ptr<viewer::ViewerFrameBuffer> makeFrame(int width, int height) {
  auto frame = std::make_shared<viewer::ViewerNativeFrameBuffer>(fbu::convert());
  {
    thread::Lock lock(frame->getWriteLockable());
    frame->resize(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  }
  std::mt19937 random(1);
  uint32_t* words = reinterpret_cast<uint32_t*>(frame->getData());
  for (size_t i = 0; i < frame->getSize() / 4; ++i) words[i] = random();
  return frame;
}

struct Target {
  Target(int width, int height)
      : words(size_t(width) * height, 0),
        layout{words.data(), width, height, width * 4, PP_IMAGEDATAFORMAT_BGRA_PREMUL} {}
  std::vector<uint32_t> words;
  fbu::ImageLayout layout;
};

void BM_SameSizeCopy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto frame = makeFrame(w, h);
  Target target(w, h);
  for (auto _ : state) {
    if (!fbu::copyFrameBuffer(frame, target.layout)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_SameSizeCopy)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * state.range(1) * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

int64_t largerBytes(const benchmark::State& state) {
  return std::max(state.range(0) * state.range(1), state.range(2) * state.range(3)) * 4;
}

void BM_ScaledCopy(benchmark::State& state) {
  auto frame = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Target target(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  for (auto _ : state) {
    if (!fbu::copyFrameBuffer(frame, target.layout)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * largerBytes(state));
}

void BM_MemcpyLarger(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(largerBytes(state));
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

#define SCALED_CASES(bench)                  \
  BENCHMARK(bench)                           \
      ->Args({1920, 1080, 1366, 768})        \
      ->Args({2560, 1440, 1024, 768})        \
      ->Args({800, 600, 1920, 1080})         \
      ->Unit(benchmark::kMicrosecond)
SCALED_CASES(BM_ScaledCopy);
SCALED_CASES(BM_MemcpyLarger);

void BM_FillOpaqueBlack(benchmark::State& state) {
  Target target(1920, 1080);
  for (auto _ : state) {
    fbu::fillOpaqueBlack(target.layout);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_FillOpaqueBlack)->Unit(benchmark::kMicrosecond);

}  // namespace

// Drawing into the shared frame buffer the way the engine does: lock
// through the Viewer's trampoline (dirty box and buffer lock), write the
// rows, unlock, end the update. Beside each, memcpy of the same bytes into
// the same places, the floor. And the wait for one rectangle's lock while
// another thread copies the whole 1080p frame under the read side, as the
// painter does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/Viewer.h"
#include "sdk/ViewerDelegate.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "support/sdk/FakeEngine.h"
#include "thread/Lock.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kTile = 16, kTiles = 10000;
const QovPixelFormat kFormat = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

// A Viewer over a 1080p native buffer, its server initialisation done.
struct Rig {
  Rig() {
    v = sdk.viewerCreate(buffer, &delegate);
    cb.serverInitCallback(v->getQovViewer(), v.get(), kWidth, kHeight, "bench", &kFormat);
    source.assign(size_t{kWidth} * kHeight * 4, 0x5A);
    for (int i = 0; i < kTiles; ++i) {
      const int across = kWidth / kTile;
      const int16_t x = static_cast<int16_t>((i % across) * kTile);
      const int16_t y = static_cast<int16_t>(((i / across) * kTile) % (kHeight - kTile));
      tiles.push_back({x, y, static_cast<int16_t>(x + kTile), static_cast<int16_t>(y + kTile)});
    }
  }

  // Lock, write `area`'s rows from `source`, unlock: the engine's drawing.
  void draw(const QovRectangle& area) {
    int32_t stride = 0;
    uint8_t* pixels = static_cast<uint8_t*>(
        cb.lockRectangleExCallback(v->getQovViewer(), v.get(), &area, &stride, 2));
    const size_t rowBytes = size_t(area.right - area.left) * 4;
    for (int row = 0; row < area.bottom - area.top; ++row)
      std::memcpy(pixels + size_t(row) * stride, source.data() + size_t(row) * rowBytes, rowBytes);
    cb.unlockRectangleExCallback(v->getQovViewer(), v.get(), &area, pixels, 2);
  }
  // The same bytes straight into the buffer.
  void copy(const QovRectangle& area) {
    uint8_t* pixels = buffer->getData() + size_t(area.top) * kWidth * 4 + size_t(area.left) * 4;
    const size_t rowBytes = size_t(area.right - area.left) * 4;
    for (int row = 0; row < area.bottom - area.top; ++row)
      std::memcpy(pixels + size_t(row) * kWidth * 4, source.data() + size_t(row) * rowBytes,
                  rowBytes);
  }
  void updateEnd() { cb.frameBufferUpdateEndCallback(v->getQovViewer(), v.get(), nullptr, 0); }

  support::FakeEngine engine;
  viewer::ViewerSDK sdk{&support::FakeEngine::initialize};
  std::shared_ptr<viewer::ViewerNativeFrameBuffer> buffer =
      std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat);
  viewer::ViewerDelegate delegate;
  std::shared_ptr<viewer::Viewer> v;
  const QovViewerCallbacks& cb = sdk.getCallbacks();
  std::vector<uint8_t> source;
  std::vector<QovRectangle> tiles;
};

void BM_Tiles_Trampolines(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    for (const QovRectangle& tile : rig.tiles) rig.draw(tile);
    rig.updateEnd();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTiles * kTile * kTile * 4);
  state.counters["ns_per_rect"] = benchmark::Counter(
      double(state.iterations()) * kTiles,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Tiles_Trampolines);

void BM_Tiles_Memcpy(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    for (const QovRectangle& tile : rig.tiles) rig.copy(tile);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTiles * kTile * kTile * 4);
  state.counters["ns_per_rect"] = benchmark::Counter(
      double(state.iterations()) * kTiles,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Tiles_Memcpy);

void BM_Frame1080p_Trampolines(benchmark::State& state) {
  Rig rig;
  const QovRectangle frame = {0, 0, kWidth, kHeight};
  for (auto _ : state) {
    rig.draw(frame);
    rig.updateEnd();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_Frame1080p_Trampolines);

void BM_Frame1080p_Memcpy(benchmark::State& state) {
  Rig rig;
  const QovRectangle frame = {0, 0, kWidth, kHeight};
  for (auto _ : state) {
    rig.copy(frame);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_Frame1080p_Memcpy);

// One 16 x 16 rectangle drawn while a painter copies the whole frame under
// the read side again and again; arg 0 runs without the painter.
void BM_TileLockWait_WhilePainting(benchmark::State& state) {
  Rig rig;
  std::atomic<bool> stop{false};
  std::atomic<long> copies{0};
  std::thread painter;
  if (state.range(0) != 0) {
    painter = std::thread([&] {
      std::vector<uint8_t> image(rig.buffer->getSize());
      while (!stop.load(std::memory_order_relaxed)) {
        thread::Lock lock(rig.buffer->getReadLockable());
        std::memcpy(image.data(), rig.buffer->getData(), image.size());
        copies.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  size_t i = 0;
  std::chrono::nanoseconds longest{0};
  for (auto _ : state) {
    const auto before = std::chrono::steady_clock::now();
    rig.draw(rig.tiles[i]);
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - before));
    i = (i + 1) % rig.tiles.size();
  }
  stop = true;
  if (painter.joinable()) painter.join();
  state.counters["frame_copies"] = double(copies.load());
  state.counters["longest_us"] = double(longest.count()) / 1000.0;
}
BENCHMARK(BM_TileLockWait_WhilePainting)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

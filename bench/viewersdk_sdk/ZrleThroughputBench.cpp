// Full-frame 1920x1080 ZRLE updates through the engine's function table:
// the test server's bytes for 300 frames of its animated desktop are made
// once (handshake included), then replayed to a session over the PIPE
// bearer; the time runs from the first byte to the 300th update-end
// callback, with every frame drawn into the application's frame buffer.
// Beside it, the limit: inflating the same frames' zlib data and copying
// each frame once (the application's format equals the server's, so
// translation is a copy). Also the engine's heap growth for the connected
// session, against one frame's bytes (the frame buffer is the
// application's, outside the engine).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ZrleTableRun.h"
#include "support/session/ZrleStream.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;

const support::ZrleStream& recording() {
  static const support::ZrleStream* made =
      new support::ZrleStream(support::recordZrleStream(kWidth, kHeight, kFrames));
  return *made;
}

void BM_ZrleFramesThroughTheTable(benchmark::State& state) {
  const support::ZrleStream& r = recording();
  for (auto _ : state) {
    if (!benchzrle::runThroughTable(state, r)) return;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ZrleFramesThroughTheTable)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_InflateAndCopySameFrames(benchmark::State& state) {
  const support::ZrleStream& r = recording();
  std::vector<uint8_t> scratch(8u << 20);
  std::vector<uint8_t> frame(4u * kWidth * kHeight, 1), target(frame.size());
  for (auto _ : state) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    inflateInit(&z);
    for (const std::string& payload : r.zlibPayloads) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
      z.avail_in = static_cast<uInt>(payload.size());
      do {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        inflate(&z, Z_SYNC_FLUSH);
      } while (z.avail_in > 0);
      std::memcpy(target.data(), frame.data(), frame.size());
      benchmark::DoNotOptimize(target.data());
    }
    inflateEnd(&z);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_InflateAndCopySameFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

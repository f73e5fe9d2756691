// The test server's ZRLE encoder on a whole 1920x1080 demo desktop frame in
// the server's pixel format (32 bits, 3-byte compact pixels), as a
// whole-screen update sends it: the tiles alone (pixel translation
// included), the whole rectangle with its deflate, and the server's update
// of bands, with deflate on one thread or shared by several. Beside them,
// in the same run, their limits: zlib's deflate of the same tile bytes at
// the same level on a stream kept across frames (on N threads at best its
// time over N), and memcpy of the frame.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rfbserver/DemoDesktop.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/ServerSession.h"

namespace {

namespace srv = rfbserver;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int64_t kFrameBytes = int64_t{kWidth} * kHeight * 4;

const srv::Image& frame() {
  static const srv::Image image = [] {
    srv::Image i(kWidth, kHeight);
    srv::DemoDesktop(kWidth, kHeight).render(1500, i);
    return i;
  }();
  return image;
}

const srv::PixelFormat kFormat = srv::PixelFormat::rgb888();

// The ZRLE tile bytes of the frame, before deflate.
std::vector<uint8_t> tileBytes() {
  const srv::PixelTranslator tr(kFormat, nullptr);
  srv::TrleEncoder tiles(64);
  srv::WireBuffer out;
  tiles.encodeRect(tr.pixels(frame(), srv::Rect{0, 0, kWidth, kHeight}), kWidth, kHeight,
                   srv::CompactPixel(kFormat, srv::CompactPixelRule::MaskFit), {}, out);
  return out.bytes();
}

void BM_ZrleTiles(benchmark::State& state) {
  const srv::PixelTranslator tr(kFormat, nullptr);
  const srv::CompactPixel cp(kFormat, srv::CompactPixelRule::MaskFit);
  srv::TrleEncoder tiles(64);
  // Buffers kept from frame to frame, as the server's encoder keeps them.
  std::vector<uint32_t> pixels;
  srv::WireBuffer out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    tr.pixels(frame(), srv::Rect{0, 0, kWidth, kHeight}, pixels);
    tiles.encodeRect(pixels, kWidth, kHeight, cp, {}, out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
  state.counters["tile_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ZrleTiles)->Unit(benchmark::kMillisecond);

// The whole rectangle, or in 64-row bands as the server sends a frame
// whose every block changed; its deflate on one thread or shared by
// several (the limit of those is deflate's divided by their number).
void BM_ZrleRect(benchmark::State& state) {
  const bool bands = state.range(0) != 0;
  const srv::PixelTranslator tr(kFormat, nullptr);
  srv::RectEncoder encoder;
  encoder.setFramedStream(true);
  encoder.setDeflateThreads(static_cast<int>(state.range(1)));
  srv::WireBuffer out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (int y = 0; y < kHeight; y += bands ? 64 : kHeight)
      encoder.encode(srv::encoding::kZRLE, frame(),
                     srv::Rect{0, y, kWidth, bands ? std::min(64, kHeight - y) : kHeight}, tr, {},
                     out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ZrleRect)
    ->ArgNames({"bands", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The server's own path for a frame whose every block changed: an update
// of 64-row bands, whose tiles are encoded while the threads deflate the
// bands before.
void BM_ZrleUpdate(benchmark::State& state) {
  srv::MemoryTransport transport;
  srv::ServerSession session(srv::ServerConfig{}, &transport, &transport);
  session.run({srv::step::SetImage{frame()}});
  session.encoder().setDeflateThreads(static_cast<int>(state.range(0)));
  std::vector<srv::RectSpec> bands;
  for (int y = 0; y < kHeight; y += 64)
    bands.push_back(srv::RectSpec::pixels(srv::encoding::kZRLE,
                                          srv::Rect{0, y, kWidth, std::min(64, kHeight - y)}));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> update = session.buildUpdate(bands);
    bytes = update.size();
    benchmark::DoNotOptimize(update.data());
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ZrleUpdate)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// The limit of the tiles' compression: deflate alone, at the encoder's
// level, sync-flushed into a buffer made once.
void BM_DeflateLimit(benchmark::State& state) {
  const std::vector<uint8_t> plain = tileBytes();
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) state.SkipWithError("deflateInit failed");
  std::vector<uint8_t> out(deflateBound(&zs, plain.size()) + 64);
  size_t bytes = 0;
  for (auto _ : state) {
    zs.next_in = const_cast<Bytef*>(plain.data());
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_SYNC_FLUSH) != Z_OK || zs.avail_in != 0)
      state.SkipWithError("deflate failed");
    bytes = out.size() - zs.avail_out;
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&zs);
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
  state.counters["tile_bytes"] = static_cast<double>(plain.size());
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DeflateLimit)->Unit(benchmark::kMillisecond);

void BM_FrameCopy(benchmark::State& state) {
  const std::vector<uint32_t>& src = frame().pixels();
  std::vector<uint32_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof src[0]);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace

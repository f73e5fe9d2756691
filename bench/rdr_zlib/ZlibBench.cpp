// Inflating an 8 MB screen-like payload through rdr::ZlibInStream, beside
// zlib's own inflate on the same compressed bytes: the stream's cost is what
// it adds to inflate. The payload is compressed once, flushed every 64 KB
// as a server's encoder flushes each rectangle; the stream is read in
// 16385-byte units (a ZRLE tile of 32-bit pixels) with a checkpoint after
// each, as the decoders read it.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "rdr/MemInStream.h"
#include "rdr/ZlibInStream.h"

namespace {

constexpr size_t kPayload = 8 << 20;
constexpr size_t kRect = 64 << 10;
constexpr size_t kTile = 16385;

// Runs of one colour, a gradient and a little noise, in 4-byte pixels.
std::vector<uint8_t> makePayload() {
  std::vector<uint8_t> data(kPayload);
  uint32_t x = 12345;
  for (size_t i = 0; i < kPayload; i += 4) {
    size_t pixel = i / 4;
    uint32_t colour;
    switch ((pixel / 4096) % 4) {
      case 0:
        colour = 0xFF202020;
        break;
      case 1:
        colour = 0xFF000000 | static_cast<uint32_t>(pixel % 1024) * 0x010101u;
        break;
      case 2:
        colour = (pixel % 64) < 48 ? 0xFFFFFFFF : 0xFF0000AA;
        break;
      default:
        x = x * 1103515245u + 12345u;
        colour = 0xFF000000 | (x >> 8);
        break;
    }
    memcpy(&data[i], &colour, 4);
  }
  return data;
}

struct Compressed {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> rectLengths;  // compressed length of each 64 KB rectangle
};

Compressed compress(const std::vector<uint8_t>& payload) {
  Compressed c;
  z_stream zs = {};
  deflateInit(&zs, 6);
  std::vector<uint8_t> out(deflateBound(&zs, kRect) + 64);
  for (size_t at = 0; at < payload.size(); at += kRect) {
    zs.next_in = const_cast<uint8_t*>(&payload[at]);
    zs.avail_in = static_cast<uInt>(kRect);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_SYNC_FLUSH);
    size_t n = out.size() - zs.avail_out;
    c.bytes.insert(c.bytes.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    c.rectLengths.push_back(static_cast<uint32_t>(n));
  }
  deflateEnd(&zs);
  return c;
}

const Compressed& compressed() {
  static const Compressed c = compress(makePayload());
  return c;
}

// zlib alone: the whole stream inflated into a reused window of the stream's
// buffer size, as a decoder consuming each window would.
void BM_ZlibInflate(benchmark::State& state) {
  const Compressed& c = compressed();
  std::vector<uint8_t> window(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    z_stream zs = {};
    inflateInit(&zs);
    zs.next_in = const_cast<uint8_t*>(c.bytes.data());
    zs.avail_in = static_cast<uInt>(c.bytes.size());
    size_t total = 0;
    uint8_t sum = 0;
    while (total < kPayload) {
      zs.next_out = window.data();
      zs.avail_out = static_cast<uInt>(window.size());
      if (inflate(&zs, Z_SYNC_FLUSH) != Z_OK) state.SkipWithError("inflate failed");
      size_t n = window.size() - zs.avail_out;
      sum = static_cast<uint8_t>(sum + window[0] + (n ? window[n - 1] : 0));
      total += n;
      if (n == 0) break;
    }
    inflateEnd(&zs);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload);
}
BENCHMARK(BM_ZlibInflate)->Arg(16800)->Arg(1 << 20);

// The same bytes through the stream, read tile by tile in place. range(0)
// is the stream's buffer size; range(1) 1 attaches each rectangle with its
// compressed length (3.x), 0 attaches once without a limit (4.x).
void BM_ZlibInStream(benchmark::State& state) {
  const Compressed& c = compressed();
  const bool budgets = state.range(1) != 0;
  for (auto _ : state) {
    rdr::ZlibInStream zis(static_cast<size_t>(state.range(0)));
    rdr::MemInStream source(c.bytes.data(), c.bytes.size());
    uint8_t sum = 0;
    uint8_t tile[kTile];
    if (!budgets) zis.setUnderlying(&source, rdr::ZlibInStream::kNoLimit);
    for (size_t rect = 0; rect < c.rectLengths.size(); ++rect) {
      if (budgets) zis.setUnderlying(&source, c.rectLengths[rect]);
      for (size_t left = kRect; left > 0;) {
        size_t n = left < kTile ? left : kTile;
        const uint8_t* p = zis.readBytes(tile, n);
        sum = static_cast<uint8_t>(sum + p[0] + p[n - 1]);
        zis.setCheckpoint();
        left -= n;
      }
      if (budgets)
        while (zis.hasBudget()) zis.reset();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload);
}
BENCHMARK(BM_ZlibInStream)->Args({16800, 1})->Args({16800, 0})->Args({1 << 20, 1});

}  // namespace

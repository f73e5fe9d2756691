// Translation of decoded pixels into the application's 32-bit frame buffer.
//   BM_Draw*     a full-HD rectangle drawn through the translator (format
//                check, lock, conversion straight into the locked memory,
//                unlock), per source format, at each SIMD level (simd:0
//                portable, 1 SSE2, 2 AVX2, 3 AVX-512; a level the processor
//                lacks runs at its best, as the label says); pixels per
//                second.
//   BM_MemcpyFrame  the limit in the same run: one memcpy of the frame
//                buffer's bytes (what a draw of equal formats costs).
//   BM_ReadWriteFloor/bytes  the limit for a narrower source: each row reads
//                the source's bytes (1, 2, 3 or 4 a pixel) and writes the
//                frame's 4 a pixel, row by row as a draw does; set each
//                BM_Draw* beside the floor of its source's width, so that
//                reading less cannot flatter its ratio.
//   BM_TableLoadFloor  the limit of a colour-map draw without byte permutes
//                (below AVX-512): one load of a 256-entry 32-bit table per
//                pixel of random indices, summed, nothing written; set
//                BM_Draw8ColourMap at SSE2 and AVX2 beside it.
//   BM_Convert*  the conversion alone (TransPixelBuffer::getImage) into a
//                buffer of the frame's size, at the best level.
//   BM_AlternatingFormats64  64 x 64 JPEG blocks between 64 x 64 rectangles
//                of a 16-bit connection: the table rebuilds that alternating
//                formats would cause (none: each kind has its own tables).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/SimdLevel.h"
#include "rfb/pixels/TransPixelBuffer.h"
#include "viewersdk/PixelFormatTranslator.h"

namespace {

using rfb::PixelFormat;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;
constexpr size_t kFrameBytes = size_t(kPixels) * 4;

const PixelFormat kRgb565Be(16, 16, true, true, 31, 63, 31, 11, 5, 0);
const PixelFormat kJpegRows(24, 24, false, true, 255, 255, 255, 0, 8, 16);

// The application's frame buffer: 32-bit BGRA in an array.
class Host : public qovviewersdk::TranslatorHost {
 public:
  explicit Host(const PixelFormat& connection) : connection_(connection), memory_(kFrameBytes) {
    map_.resize(256);
    for (int i = 0; i < 256; i++) map_.setColour(i, rfb::Colour(i, 255 - i, (i * 5) % 256));
  }
  const PixelFormat& connectionPixelFormat() const override { return connection_; }
  rfb::ColourMap* connectionColourMap() const override {
    return const_cast<rfb::ManagedColourMap*>(&map_);
  }
  const PixelFormat& frameBufferFormat() const override { return PixelFormat::rgb888(); }
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason) override {
    *strideBytes = kWidth * 4;
    return memory_.data() + (size_t(r.tl.y) * kWidth + r.tl.x) * 4;
  }
  void unlockRectangle(const plat::Rect&, uint8_t*, QovViewerLockRectangleReason) override {}

 private:
  PixelFormat connection_;
  rfb::ManagedColourMap map_;
  std::vector<uint8_t> memory_;
};

std::vector<uint8_t> randomPixels(const PixelFormat& pf, int64_t count) {
  std::vector<uint8_t> pixels(size_t(count) * (pf.bpp / 8));
  std::mt19937 random(1);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
  return pixels;
}

// Runs at the SIMD level of the benchmark's argument (lowered to the best
// the processor has) and restores the best level afterwards.
class LevelFromArgument {
 public:
  explicit LevelFromArgument(benchmark::State& state) {
    rfb::setActiveSimdLevel(static_cast<rfb::SimdLevel>(state.range(0)));
    state.SetLabel(rfb::simdLevelName(rfb::activeSimdLevel()));
  }
  ~LevelFromArgument() { rfb::setActiveSimdLevel(rfb::supportedSimdLevel()); }
};

void drawFrame(benchmark::State& state, const PixelFormat& connection,
               const PixelFormat* ownFormat) {
  const LevelFromArgument level(state);
  Host host(connection);
  qovviewersdk::PixelFormatTranslator translator(&host, PixelFormat::rgb888());
  const PixelFormat& in = ownFormat ? *ownFormat : connection;
  const std::vector<uint8_t> pixels = randomPixels(in, kPixels);
  const plat::Rect frame(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    translator.imageRectLocked(frame, pixels.data(), ownFormat, QovViewerLockRectangleReasonUpdate);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Draw32SameFormat(benchmark::State& state) {
  drawFrame(state, PixelFormat::rgb888(), nullptr);
}
BENCHMARK(BM_Draw32SameFormat)->ArgName("simd")->DenseRange(0, 3);

void BM_Draw32SwappedChannels(benchmark::State& state) {
  drawFrame(state, PixelFormat::bgr888(), nullptr);
}
BENCHMARK(BM_Draw32SwappedChannels)->ArgName("simd")->DenseRange(0, 3);

void BM_Draw16(benchmark::State& state) {
  drawFrame(state, PixelFormat::rgb565(), nullptr);
}
BENCHMARK(BM_Draw16)->ArgName("simd")->DenseRange(0, 3);

void BM_Draw16BigEndian(benchmark::State& state) {
  drawFrame(state, kRgb565Be, nullptr);
}
BENCHMARK(BM_Draw16BigEndian)->ArgName("simd")->DenseRange(0, 3);

void BM_Draw8ColourMap(benchmark::State& state) {
  drawFrame(state, PixelFormat::colourMap8(), nullptr);
}
BENCHMARK(BM_Draw8ColourMap)->ArgName("simd")->DenseRange(0, 3);

// 8-bit true colour (bgr233, the low-colour format).
void BM_Draw8TrueColour(benchmark::State& state) {
  drawFrame(state, PixelFormat(), nullptr);
}
BENCHMARK(BM_Draw8TrueColour)->ArgName("simd")->DenseRange(0, 3);

void BM_Draw24JpegRows(benchmark::State& state) {
  drawFrame(state, PixelFormat::rgb565(), &kJpegRows);
}
BENCHMARK(BM_Draw24JpegRows)->ArgName("simd")->DenseRange(0, 3);

// The limit: copying the frame buffer's bytes once (a draw of equal
// formats is exactly this copy).
void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> source(kFrameBytes, 0x5a), destination(kFrameBytes);
  for (auto _ : state) {
    memcpy(destination.data(), source.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MemcpyFrame);

void BM_ReadWriteFloor(benchmark::State& state) {
  const size_t sourceRow = size_t(kWidth) * size_t(state.range(0));
  constexpr size_t kFrameRow = size_t(kWidth) * 4;
  const std::vector<uint8_t> source(sourceRow * kHeight, 0x5a);
  std::vector<uint8_t> destination(kFrameBytes);
  for (auto _ : state) {
    const uint8_t* from = source.data();
    uint8_t* to = destination.data();
    for (int y = 0; y < kHeight; y++, from += sourceRow, to += kFrameRow) {
      memcpy(to, from, sourceRow);
      memset(to + sourceRow, 0xff, kFrameRow - sourceRow);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ReadWriteFloor)->ArgName("bytes")->DenseRange(1, 4);

void BM_TableLoadFloor(benchmark::State& state) {
  const std::vector<uint8_t> indices = randomPixels(PixelFormat::colourMap8(), kPixels);
  uint32_t table[256];
  for (int i = 0; i < 256; i++) table[i] = uint32_t(i) * 0x01010101u;
  for (auto _ : state) {
    // Eight indices a load and four sums, so that only the lookups count.
    uint32_t a = 0, b = 0, c = 0, d = 0;
    for (int64_t i = 0; i < kPixels; i += 8) {
      uint64_t v;
      memcpy(&v, &indices[size_t(i)], 8);
      a += table[v & 0xff];
      b += table[(v >> 8) & 0xff];
      c += table[(v >> 16) & 0xff];
      d += table[(v >> 24) & 0xff];
      a += table[(v >> 32) & 0xff];
      b += table[(v >> 40) & 0xff];
      c += table[(v >> 48) & 0xff];
      d += table[v >> 56];
    }
    benchmark::DoNotOptimize(a + b + c + d);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_TableLoadFloor);

// The conversion alone, into a buffer of the frame's size.
void convertFrame(benchmark::State& state, const PixelFormat& in) {
  rfb::ManagedColourMap map;
  map.resize(256);
  std::vector<uint8_t> pixels = randomPixels(in, kPixels);
  rfb::FullFramePixelBuffer source(in, kWidth, kHeight, pixels.data(), 0, &map);
  rfb::TransPixelBuffer trans(in.bigEndian);
  trans.setPF(PixelFormat::rgb888());
  trans.setSource(&source);
  std::vector<uint8_t> out(kFrameBytes);
  for (auto _ : state) {
    trans.getImage(out.data(), source.getRect());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Convert32SwappedChannels(benchmark::State& state) {
  convertFrame(state, PixelFormat::bgr888());
}
BENCHMARK(BM_Convert32SwappedChannels);

void BM_Convert24JpegRows(benchmark::State& state) {
  convertFrame(state, kJpegRows);
}
BENCHMARK(BM_Convert24JpegRows);

void BM_Convert32To565(benchmark::State& state) {
  // Channel tables with a lookup per channel (no shortcut for unequal ranges).
  rfb::ManagedColourMap map;
  std::vector<uint8_t> pixels = randomPixels(PixelFormat::rgb888(), kPixels);
  rfb::FullFramePixelBuffer source(PixelFormat::rgb888(), kWidth, kHeight, pixels.data(), 0);
  rfb::TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb565());
  trans.setSource(&source);
  std::vector<uint8_t> out(size_t(kPixels) * 2);
  for (auto _ : state) {
    trans.getImage(out.data(), source.getRect());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Convert32To565);

void BM_Convert16(benchmark::State& state) {
  convertFrame(state, PixelFormat::rgb565());
}
BENCHMARK(BM_Convert16);

void BM_Convert8ColourMap(benchmark::State& state) {
  convertFrame(state, PixelFormat::colourMap8());
}
BENCHMARK(BM_Convert8ColourMap);

// A colour-map index in a big-endian 32-bit pixel: swapped, masked to the
// depth and looked up.
void BM_Convert32ColourMapBigEndian(benchmark::State& state) {
  convertFrame(state, PixelFormat(32, 8, true, false, 0, 0, 0, 0, 0, 0));
}
BENCHMARK(BM_Convert32ColourMapBigEndian);

// 64 x 64 JPEG blocks between 64 x 64 rectangles of a 16-bit connection:
// each switch rebuilds the tables (65,536 entries for the 16-bit format).
void BM_AlternatingFormats64(benchmark::State& state) {
  Host host(PixelFormat::rgb565());
  qovviewersdk::PixelFormatTranslator translator(&host, PixelFormat::rgb888());
  const std::vector<uint8_t> rows = randomPixels(kJpegRows, 64 * 64);
  const std::vector<uint8_t> pixels = randomPixels(PixelFormat::rgb565(), 64 * 64);
  const plat::Rect block(0, 0, 64, 64);
  for (auto _ : state) {
    translator.imageRectLocked(block, rows.data(), &kJpegRows, QovViewerLockRectangleReasonUpdate);
    translator.imageRectLocked(block, pixels.data(), QovViewerLockRectangleReasonUpdate);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * 64 * 64);
}
BENCHMARK(BM_AlternatingFormats64);

}  // namespace

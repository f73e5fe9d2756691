// ZRLE and TRLE decoding of a 1920x1080 desktop-like frame, drawn into a
// frame buffer, at 16 and 32 bits per pixel. Beside them, in the same run,
// their limits: zlib's inflate alone on the same compressed bytes (ZRLE),
// and memcpy of the frame. The data comes whole, or in 1460-byte pieces
// (one TCP segment each) with a decode attempt after every piece, as from a
// socket. Each decode runs with the frame buffer as its sink and without
// drawing, to tell the decoder's cost from the drawing's.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "rdr/InStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/protocol/CMsgHandler.h"
#include "rfb/protocol/CMsgReader.h"
#include "rfbserver/Deflater.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/TrleEncoder.h"
#include "support/util/Mix32.h"

namespace {

using support::mix32;

namespace srv = rfbserver;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kSegment = 1460;


// A flat wallpaper; three windows with gradient title bars, a text page
// with anti-aliased glyphs, toolbar icons and a photograph; a task bar.
srv::Image desktop() {
  srv::Image image(kWidth, kHeight, srv::rgb(0x2E, 0x5E, 0x8A));
  auto window = [&](int x0, int y0, int w, int h) {
    image.fill({x0 - 1, y0 - 1, w + 2, h + 2}, srv::rgb(0x40, 0x40, 0x40));
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < w; ++x)
        image.set(x0 + x, y0 + y, srv::rgb(60 + x * 60 / w, 90 + y, 160 + x * 40 / w));
    image.fill({x0, y0 + 28, w, h - 28}, srv::rgb(0xF0, 0xF0, 0xF0));
    // Toolbar icons: 24x24, a few dozen colours each.
    for (int i = 0; i < w / 40 - 1; ++i)
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
          uint32_t v = mix32(static_cast<uint32_t>(i * 7 + (x / 3) * 11 + (y / 3) * 13)) % 40;
          image.set(x0 + 8 + i * 40 + x, y0 + 32 + y, srv::rgb(v * 6, 255 - v * 5, 80 + v * 4));
        }
  };
  auto text = [&](int x0, int y0, int w, int h) {
    image.fill({x0, y0, w, h}, srv::rgb(255, 255, 255));
    const uint32_t ink[4] = {srv::rgb(255, 255, 255), srv::rgb(0xC8, 0xC8, 0xC8),
                             srv::rgb(0x80, 0x80, 0x80), srv::rgb(0x20, 0x20, 0x20)};
    for (int line = 0; line + 18 <= h; line += 18) {
      const int length = static_cast<int>(mix32(static_cast<uint32_t>(line)) % (w / 8));
      for (int c = 0; c < length; ++c) {
        const uint32_t glyph = mix32(static_cast<uint32_t>(line * 977 + c));
        if (glyph % 7 == 0) continue;  // a space
        for (int y = 2; y < 14; ++y)
          for (int x = 0; x < 7; ++x) {
            uint32_t bits = mix32(glyph + static_cast<uint32_t>(y * 8 + x)) % 9;
            image.set(x0 + c * 8 + x, y0 + line + y,
                      ink[bits < 5       ? 0
                          : bits - 5 > 3 ? 3
                                         : bits - 5]);
          }
      }
    }
  };
  auto photo = [&](int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t n = mix32(static_cast<uint32_t>(y * w + x)) % 12;
        const double u = x * 0.021, v = y * 0.017;
        image.set(x0 + x, y0 + y,
                  srv::rgb(static_cast<uint32_t>(120 + 90 * std::sin(u + v) + n),
                           static_cast<uint32_t>(110 + 80 * std::cos(u * 1.3) + n),
                           static_cast<uint32_t>(100 + 70 * std::sin(v * 1.7 + 1) + n)));
      }
  };
  window(60, 50, 1000, 760);
  text(70, 110, 980, 690);
  window(1000, 300, 860, 620);
  photo(1010, 360, 640, 480);
  text(1660, 360, 190, 550);
  window(300, 700, 500, 240);
  image.fill({0, 1040, kWidth, 40}, srv::rgb(0x30, 0x30, 0x30));
  for (int i = 0; i < 12; ++i)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        image.set(8 + i * 44 + x, 1044 + y,
                  srv::rgb(mix32(i * 31 + x / 4) % 256, mix32(i * 17 + y / 4) % 256, 200));
  return image;
}

struct Encoded {
  std::vector<uint8_t> zrle;  // U32 length and zlib data
  std::vector<uint8_t> trle;  // the tiles
  size_t inflated = 0;        // bytes the zlib data inflates to
};

// The frame as one rectangle, in the format bpp 16 (rgb565) or 32 (rgb888).
const Encoded& encoded(int bpp) {
  static Encoded cache[2];
  Encoded& e = cache[bpp == 32];
  if (!e.trle.empty()) return e;
  static const srv::Image image = desktop();
  const srv::PixelFormat pf =
      bpp == 32 ? srv::PixelFormat::rgb888() : srv::PixelFormat::rgb565(false);
  srv::ColourMap map;
  const srv::PixelTranslator tr(pf, &map);
  const std::vector<uint32_t> px = tr.pixels(image, {0, 0, kWidth, kHeight});
  const srv::CompactPixel cp(pf, srv::CompactPixelRule::Published);
  srv::WireBuffer tiles;
  srv::TrleEncoder(64).encodeRect(px, kWidth, kHeight, cp, {}, tiles);
  e.inflated = tiles.size();
  srv::Deflater deflater;
  const std::vector<uint8_t> z = deflater.compress(tiles.bytes());
  srv::WireBuffer out;
  out.u32(static_cast<uint32_t>(z.size()));
  out.append(z);
  e.zrle = out.bytes();
  srv::WireBuffer trle;
  srv::TrleEncoder(16).encodeRect(px, kWidth, kHeight, cp, {}, trle);
  e.trle = trle.bytes();
  return e;
}

rfb::PixelFormat clientFormat(int bpp) {
  return bpp == 32 ? rfb::PixelFormat::rgb888() : rfb::PixelFormat::rgb565();
}

// Data that arrives in pieces into one memory block: the window grows with
// each piece; nothing more is there until the next one.
class ArrivingInStream : public rdr::InStream {
 public:
  ArrivingInStream(const uint8_t* data, size_t size) : start_(data), size_(size) {
    cursor_ = end_ = checkpoint_ = data;
  }
  void arrive(size_t n) { end_ = std::min(start_ + size_, end_ + n); }
  int64_t pos() const override { return cursor_ - start_; }

 protected:
  bool overrun(size_t) override { return false; }

 private:
  const uint8_t* const start_;
  const size_t size_;
};

class Handler : public rfb::CMsgHandler {
 public:
  rfb::MsgWriter* getWriter() override { return nullptr; }
};

class Reader : public rfb::CMsgReader {
 public:
  Reader(rfb::CMsgHandler* handler, rdr::InStream* is) : rfb::CMsgReader(handler, is) {}
  bool readServerInit() override { return false; }
  bool readMsg() override { return false; }
};

// Draws into a frame buffer through the engine's drawing operations.
class FrameSink : public rfb::RenderingHandler {
 public:
  explicit FrameSink(const rfb::PixelFormat& pf) : pb(pf, kWidth, kHeight) {}
  void fillRect(const plat::Rect& r, uint32_t pixel) override { rfb::fillRect(pb, r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override {
    rfb::imageRect(pb, r, pixels);
  }
  rfb::ManagedPixelBuffer pb;
};

// Draws nothing: the decoder's own cost.
class NullSink : public rfb::RenderingHandler {};

// range(0): bits per pixel; range(1): 0 whole, 1 in 1460-byte pieces;
// range(2): 1 draws into the frame buffer, 0 draws nothing.
void decode(benchmark::State& state, int encoding) {
  const int bpp = static_cast<int>(state.range(0));
  const bool pieces = state.range(1) != 0;
  const bool draw = state.range(2) != 0;
  const Encoded& e = encoded(bpp);
  const std::vector<uint8_t>& data = encoding == rfb::encodingZRLE ? e.zrle : e.trle;
  const rfb::PixelFormat pf = clientFormat(bpp);
  const plat::Rect all(0, 0, kWidth, kHeight);
  FrameSink frame(pf);
  NullSink none;
  rfb::RenderingHandler* const sink = draw ? static_cast<rfb::RenderingHandler*>(&frame) : &none;
  for (auto _ : state) {
    state.PauseTiming();
    ArrivingInStream in(data.data(), data.size());
    Handler handler;
    std::unique_ptr<Reader> reader(new Reader(&handler, &in));
    rfb::Decoder* decoder = reader->getDecoder(encoding);
    state.ResumeTiming();
    bool done = false;
    while (!done) {
      in.arrive(pieces ? kSegment : data.size());
      try {
        done = decoder->readRect(all, &in, sink, pf);
      } catch (const rdr::BlockException&) {
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * bpp / 8);
  state.counters["wire_bytes"] = static_cast<double>(data.size());
}

void BM_ZrleDecode(benchmark::State& state) {
  decode(state, rfb::encodingZRLE);
}
BENCHMARK(BM_ZrleDecode)->ArgsProduct({{16, 32}, {0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_TrleDecode(benchmark::State& state) {
  decode(state, rfb::encodingTRLE);
}
BENCHMARK(BM_TrleDecode)->ArgsProduct({{16, 32}, {0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

// zlib alone: the same compressed bytes inflated through a 32 KB window, as
// the decoder's zlib stream does, the output touched but not parsed.
// `check` false skips the stream's check value, as the decoder's stream
// does (it refuses an ended stream, the only place the value is compared).
void inflateOnly(benchmark::State& state, bool check) {
  const int bpp = static_cast<int>(state.range(0));
  const Encoded& e = encoded(bpp);
  std::vector<uint8_t> window(32768);
  for (auto _ : state) {
    z_stream zs = {};
    inflateInit(&zs);
    if (!check) inflateValidate(&zs, 0);
    zs.next_in = const_cast<uint8_t*>(e.zrle.data() + 4);
    zs.avail_in = static_cast<uInt>(e.zrle.size() - 4);
    size_t total = 0;
    uint8_t sum = 0;
    while (total < e.inflated) {
      zs.next_out = window.data();
      zs.avail_out = static_cast<uInt>(window.size());
      if (inflate(&zs, Z_SYNC_FLUSH) != Z_OK) state.SkipWithError("inflate failed");
      const size_t n = window.size() - zs.avail_out;
      if (n == 0) break;
      sum = static_cast<uint8_t>(sum + window[0] + window[n - 1]);
      total += n;
    }
    inflateEnd(&zs);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * bpp / 8);
  state.counters["inflated_bytes"] = static_cast<double>(e.inflated);
}

void BM_InflateOnly(benchmark::State& state) {
  inflateOnly(state, true);
}
BENCHMARK(BM_InflateOnly)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_InflateOnlyUnchecked(benchmark::State& state) {
  inflateOnly(state, false);
}
BENCHMARK(BM_InflateOnlyUnchecked)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// Copying a whole frame's pixels into the frame buffer: the drawing's floor.
void BM_FrameCopy(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * bpp / 8;
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FrameCopy)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

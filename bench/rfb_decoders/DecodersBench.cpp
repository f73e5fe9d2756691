// Raw and Hextile decoding into a full-HD 32-bit frame through the engine's
// drawing operations (a realistic sink: every pixel lands in the frame),
// beside memcpy of the same bytes in the same run:
//   - 10,000 16x16 Raw rectangles: per-rectangle overhead over one memcpy;
//   - one 1920x1080 Raw rectangle: goal at least half memcpy's rate; through
//     the socket-like stream also beside the two copies its bytes would take
//     through a stream's own buffer;
//   - one 1920x1080 Hextile rectangle of desktop-like content.
// Raw in pieces is also decoded into a sink that draws nothing: the
// stream's and the decoder's own time per piece, which adds to the copy's.
// The frames are decoded from memory, and through a socket-like stream that
// reads the bearer's completed blocks in place (a 16800-byte carry for
// what straddles two), all arrived or arriving in 1460-byte pieces (one TCP
// segment each, the decoder called after each, so interrupted tiles are
// decoded again).
// Rates are in decoded frame bytes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/DecodeSink.h"
#include "rdr/BufferedInStream.h"
#include "rdr/LendingInStream.h"
#include "rdr/MemInStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/HextileEncoder.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr int kSmallRects = 10000;
constexpr int kSmall = 16;
constexpr size_t kSmallBytes = size_t(kSmall) * kSmall * 4;
constexpr size_t kSegment = 1460;

const rfb::PixelFormat kFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// Draws into a full-HD frame; `locked`: as if each draw took the
// application's frame lock, so decoders gather short runs first.
class FrameSink : public benchsupport::FrameSink {
 public:
  explicit FrameSink(bool locked = false)
      : benchsupport::FrameSink(kFormat, kWidth, kHeight, locked) {}
};
using BenchReader = benchsupport::DecoderReader;

// Takes every draw and draws nothing, as cheaply as a frame in its own
// memory: what is left is the time of the stream and the decoder.
class NoDrawSink : public rfb::RenderingHandler {
 public:
  bool drawsCheaply() const override { return true; }
  void fillRect(const plat::Rect&, uint32_t) override {}
  void imageRect(const plat::Rect&, const void* pixels) override {
    benchmark::DoNotOptimize(pixels);
  }
};

// A socket stand-in read as the bearer's stream reads it: each release is
// one completed read of the bearer (up to its 65536-byte read buffer),
// lent in place, and then "nothing now", as a non-blocking socket between
// segments. The blocks are slices of a frame-sized source, so every one is
// read from memory, never from a cache a receive just warmed.
class SegmentedInStream : public rdr::LendingInStream {
 public:
  static constexpr size_t kBlock = 65536;
  explicit SegmentedInStream(const std::vector<uint8_t>& data) : data_(data) {}
  void release(size_t n) { released_ = std::min(data_.size(), released_ + n); }

 protected:
  bool takeBlock(const uint8_t** data, size_t* length) override {
    const size_t n = std::min(kBlock, released_ - delivered_);
    if (n == 0) return false;
    *data = data_.data() + delivered_;
    *length = n;
    delivered_ += n;
    return true;
  }
  void releaseBlock() override {}
  bool blockReady() override { return released_ > delivered_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t released_ = 0;
  size_t delivered_ = 0;
};

std::vector<uint8_t> noise(size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t seed = 1;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// A desktop: a gradient wallpaper, windows with title bars and text-like
// rows of glyphs, toolbar icons, one photo-like picture, and a taskbar.
rfbserver::Image desktop() {
  using rfbserver::rgb;
  rfbserver::Image image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    image.fill({0, y, kWidth, 1}, rgb(30, 60 + y * 100 / kHeight, 120 + y * 80 / kHeight));
  uint32_t seed = 42;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const rfbserver::Rect windows[] = {
      {60, 40, 900, 640}, {700, 200, 1000, 700}, {1300, 80, 560, 420}, {200, 600, 700, 380}};
  for (const rfbserver::Rect& w : windows) {
    image.fill(w, rgb(250, 250, 250));
    image.fill({w.x, w.y, w.w, 28}, rgb(60, 60, 70));
    for (int b = 0; b < 3; ++b)
      image.fill({w.x + w.w - 26 - b * 26, w.y + 6, 16, 16}, rgb(200, 200 - b * 50, 80));
    for (int i = 0; i * 34 + 10 < w.w - 30; ++i)
      image.fill({w.x + 10 + i * 34, w.y + 36, 24, 24},
                 rgb(next() & 255, next() & 255, next() & 255));
    // Lines of text: glyphs of short strokes, words split by spaces.
    for (int line = w.y + 76; line + 14 < w.y + w.h; line += 18) {
      int x = w.x + 12;
      while (x < w.x + w.w - 20) {
        const int word = 3 + static_cast<int>(next() % 8);
        for (int g = 0; g < word && x < w.x + w.w - 20; ++g, x += 8) {
          const uint32_t bits = next();
          for (int s = 0; s < 6; ++s)
            if (bits & (1u << s))
              image.fill({x + (s % 3) * 2, line + (s / 3) * 6, 2, 6}, rgb(25, 25, 25));
        }
        x += 8;
      }
    }
  }
  // A photo: smooth colour with grain.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 420; ++x)
      image.set(760 + x, 300 + y,
                rgb((x + (next() & 15)) & 255, (y + (next() & 15)) & 255, ((x + y) / 3) & 255));
  image.fill({0, kHeight - 40, kWidth, 40}, rgb(20, 20, 24));
  for (int i = 0; i < 12; ++i)
    image.fill({10 + i * 44, kHeight - 34, 28, 28}, rgb(90 + i * 12, 140, 200 - i * 10));
  return image;
}

const std::vector<uint8_t>& hextileFrame() {
  static const std::vector<uint8_t> data = [] {
    const rfbserver::Image image = desktop();
    const rfbserver::PixelTranslator translator(rfbserver::PixelFormat::rgb888(), nullptr);
    rfbserver::WireBuffer out;
    rfbserver::HextileEncoder::encode(translator.pixels(image, {0, 0, kWidth, kHeight}), kWidth,
                                      kHeight, rfbserver::PixelFormat::rgb888(), {}, out);
    return out.bytes();
  }();
  return data;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> src = noise(bytes);
  std::vector<uint8_t> dst(bytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_Memcpy)->Arg(kSmallRects* kSmallBytes)->Arg(kFrameBytes);

// The frame copied in pieces of range(0) bytes: what moving it through a
// socket-sized buffer can reach, and (1460) what drawing each segment
// straight into the frame can reach with nothing between the copies.
void BM_MemcpyInPieces(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> src = noise(kFrameBytes);
  std::vector<uint8_t> dst(kFrameBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < kFrameBytes; at += piece)
      memcpy(dst.data() + at, src.data() + at, std::min(piece, kFrameBytes - at));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyInPieces)->Arg(16384)->Arg(kSegment);

// The frame received into a copying socket stream's 16800-byte buffer (range(0) 0: as much as the buffer
// holds at a time, otherwise pieces of that size), and copied on from there
// into the frame, a chunk of 15360 bytes (two rows) at a time: the two
// copies every byte takes through that stream, the most a decoder drawing
// from its buffer can reach.
void BM_MemcpyThroughSocketBuffer(benchmark::State& state) {
  constexpr size_t kBuffer = rdr::BufferedInStream::kDefaultBufSize;
  constexpr size_t kChunk = 2 * kWidth * 4;
  const size_t piece = state.range(0) ? static_cast<size_t>(state.range(0)) : kBuffer;
  const std::vector<uint8_t> src = noise(kFrameBytes);
  std::vector<uint8_t> buffer(kBuffer);
  std::vector<uint8_t> dst(kFrameBytes);
  for (auto _ : state) {
    size_t received = 0, drawn = 0, held = 0;
    while (drawn < kFrameBytes) {
      const size_t n = std::min({piece, kFrameBytes - received, kBuffer - held});
      memcpy(buffer.data() + held, src.data() + received, n);
      received += n;
      held += n;
      const size_t chunk = std::min(kChunk, kFrameBytes - drawn);
      if (held < chunk) continue;
      memcpy(dst.data() + drawn, buffer.data(), chunk);
      drawn += chunk;
      held -= chunk;
      memmove(buffer.data(), buffer.data() + chunk, held);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyThroughSocketBuffer)->Arg(0)->Arg(kSegment);

void BM_RawSmallRects(benchmark::State& state) {
  const std::vector<uint8_t> data = noise(kSmallRects * kSmallBytes);
  FrameSink sink;
  for (auto _ : state) {
    rdr::MemInStream in(data.data(), data.size());
    BenchReader reader(&in);
    rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
    for (int i = 0; i < kSmallRects; ++i) {
      const int x = (i % (kWidth / kSmall)) * kSmall;
      const int y = (i / (kWidth / kSmall)) % (kHeight / kSmall) * kSmall;
      decoder->readRect(plat::Rect::fromXYWH(x, y, kSmall, kSmall), &in, &sink, kFormat);
      in.setCheckpoint();
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["rects"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSmallRects, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawSmallRects);

void BM_RawFrame(benchmark::State& state) {
  const std::vector<uint8_t> data = noise(kFrameBytes);
  FrameSink sink;
  for (auto _ : state) {
    rdr::MemInStream in(data.data(), data.size());
    BenchReader reader(&in);
    reader.getDecoder(rfb::encodingRaw)
        ->readRect(plat::Rect(0, 0, kWidth, kHeight), &in, &sink, kFormat);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_RawFrame);

// Decodes one full-frame rectangle of `data`, released `piece` bytes at a
// time (0: all at once), calling the decoder after each release.
void decodeInPieces(benchmark::State& state, int encoding, const std::vector<uint8_t>& data,
                    size_t piece, rfb::RenderingHandler* sink) {
  for (auto _ : state) {
    SegmentedInStream in(data);
    BenchReader reader(&in);
    rfb::Decoder* decoder = reader.getDecoder(encoding);
    bool done = false;
    while (!done) {
      in.release(piece ? piece : data.size());
      try {
        done = decoder->readRect(plat::Rect(0, 0, kWidth, kHeight), &in, sink, kFormat);
      } catch (rdr::BlockException&) {
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
  state.counters["input"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * data.size(),
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

// Through the lending socket stream: range(0) 0 has all the data arrived
// at once (65536-byte blocks), otherwise it arrives in pieces of that size.
void BM_RawFrameSocket(benchmark::State& state) {
  static const std::vector<uint8_t> data = noise(kFrameBytes);
  FrameSink sink;
  decodeInPieces(state, rfb::encodingRaw, data, static_cast<size_t>(state.range(0)), &sink);
}
BENCHMARK(BM_RawFrameSocket)->Arg(0)->Arg(kSegment);

// The same into a sink that draws nothing.
void BM_RawFrameSocketNoDraw(benchmark::State& state) {
  static const std::vector<uint8_t> data = noise(kFrameBytes);
  NoDrawSink sink;
  decodeInPieces(state, rfb::encodingRaw, data, static_cast<size_t>(state.range(0)), &sink);
}
BENCHMARK(BM_RawFrameSocketNoDraw)->Arg(kSegment);

// The same into a frame whose draws each take a lock, as the application's
// do: short runs are gathered in the decoder and drawn a row at a time.
void BM_RawFrameSocketLockedFrame(benchmark::State& state) {
  static const std::vector<uint8_t> data = noise(kFrameBytes);
  FrameSink sink(true);
  decodeInPieces(state, rfb::encodingRaw, data, static_cast<size_t>(state.range(0)), &sink);
}
BENCHMARK(BM_RawFrameSocketLockedFrame)->Arg(kSegment);

void BM_HextileFrame(benchmark::State& state) {
  const std::vector<uint8_t>& data = hextileFrame();
  FrameSink sink;
  for (auto _ : state) {
    rdr::MemInStream in(data.data(), data.size());
    BenchReader reader(&in);
    reader.getDecoder(rfb::encodingHextile)
        ->readRect(plat::Rect(0, 0, kWidth, kHeight), &in, &sink, kFormat);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
  state.counters["input"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * data.size(),
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_HextileFrame);

void BM_HextileFrameSocket(benchmark::State& state) {
  FrameSink sink;
  decodeInPieces(state, rfb::encodingHextile, hextileFrame(), static_cast<size_t>(state.range(0)),
                 &sink);
}
BENCHMARK(BM_HextileFrameSocket)->Arg(0)->Arg(kSegment);

}  // namespace

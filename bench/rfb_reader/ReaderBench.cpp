// The reader's cost per rectangle: 10,000 rectangles of 16 x 16 32-bit
// pixels (10 MB of pixels), each drawn in place by a decoder that does
// nothing but hand the pixels on, through both dialects, from memory and
// from a socket-like stream that delivers 1460 bytes at a time, copied into
// its buffer or lent in place as the socket path lends its blocks (lent
// also in the bearer's full 65536-byte reads). The
// floor is memcpy of the same pixel bytes: what drawing them anywhere costs.
// A stream that copies each piece into its buffer has a floor of its own,
// memcpy twice: into the buffer, then drawn from there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "rdr/BufferedInStream.h"
#include "rdr/LendingInStream.h"
#include "rdr/MemInStream.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderContext.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/protocol/CMsgHandler.h"
#include "rfb/protocol/CMsgReaderV3.h"
#include "rfb/protocol/CMsgReaderV4.h"

namespace {

constexpr int kRects = 10000;
constexpr int kSide = 16;
constexpr int kBytesPerRect = kSide * kSide * 4;
constexpr int kEncoding = 1000;  // the bench's own decoder

class PassDecoder : public rfb::Decoder {
 public:
  explicit PassDecoder(rfb::DecoderContext* reader) : reader_(reader) {}
  bool readRect(const plat::Rect& r, rdr::InStream* is, rfb::RenderingHandler* handler,
                const rfb::PixelFormat& pf) override {
    const int bpp = pf.bpp / 8;
    const int pixels = r.width() * r.height();
    handler->imageRect(r, is->readBytes(reader_->getImageBuf(bpp, pixels), size_t(pixels) * bpp));
    return true;
  }

 private:
  rfb::DecoderContext* const reader_;
};

rfb::Decoder* makePass(rfb::DecoderContext* reader) {
  return new PassDecoder(reader);
}

// A decoder that takes the pixels in place piece by piece, as the real ones
// do, where PassDecoder gathers a rectangle that straddles two lent blocks
// into its buffer: the reader's and the stream's own cost, without that
// copy. The handler is handed the last piece.
class PiecesDecoder : public rfb::Decoder {
 public:
  bool readRect(const plat::Rect& r, rdr::InStream* is, rfb::RenderingHandler* handler,
                const rfb::PixelFormat& pf) override {
    size_t left = size_t(r.width()) * r.height() * (pf.bpp / 8);
    const uint8_t* piece = is->cursor();
    while (left > 0) {
      if (is->avail() == 0) is->check(true, 1);
      piece = is->cursor();
      const size_t n = std::min(left, is->avail());
      is->advanceTo(piece + n);
      left -= n;
    }
    handler->imageRect(r, piece);
    return true;
  }
};

rfb::Decoder* makePieces(rfb::DecoderContext*) {
  return new PiecesDecoder;
}

class CountingHandler : public rfb::CMsgHandler {
 public:
  rfb::MsgWriter* getWriter() override { return nullptr; }
  void imageRect(const plat::Rect&, const void* pixels) override {
    benchmark::DoNotOptimize(pixels);
    ++rects;
  }
  int rects = 0;
};

void put(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> pixels() {
  std::vector<uint8_t> p(kBytesPerRect);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}

// ServerInit's body: a 1600 x 1600 frame of 32-bit rgb888 pixels, no name.
void serverInitBody(std::vector<uint8_t>& out) {
  put(out, 1600, 2), put(out, 1600, 2);
  const uint8_t pf[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
  out.insert(out.end(), pf, pf + 16);
}

// ServerInit, then one FramebufferUpdate of kRects rectangles tiling the
// frame.
std::vector<uint8_t> update3() {
  std::vector<uint8_t> out;
  serverInitBody(out);
  put(out, 0, 4);
  out.push_back(0), out.push_back(0);
  put(out, kRects, 2);
  const std::vector<uint8_t> p = pixels();
  for (int i = 0; i < kRects; ++i) {
    put(out, (i % 100) * kSide, 2), put(out, (i / 100) * kSide, 2);
    put(out, kSide, 2), put(out, kSide, 2), put(out, kEncoding, 4);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// A 4.x message, in frames of at most 32767 bytes.
void framed(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(32767, payload.size() - at);
    put(out, (at + n == payload.size() ? 0x8000u : 0u) | uint32_t(n), 2);
    out.insert(out.end(), payload.begin() + at, payload.begin() + at + n);
    at += n;
  } while (at < payload.size());
}

// `pixelsAt`, when given, gets each rectangle's pixel offset in the stream.
std::vector<uint8_t> update4(std::vector<size_t>* pixelsAt = nullptr) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> init = {0, 16};
  serverInitBody(init);
  init.push_back(0);
  framed(out, init);
  framed(out, {0, 4});
  const std::vector<uint8_t> p = pixels();
  for (int i = 0; i < kRects; ++i) {
    std::vector<uint8_t> msg;
    put(msg, 0x8000u | kEncoding, 2);
    put(msg, (i % 100) * kSide, 2), put(msg, (i / 100) * kSide, 2);
    put(msg, kSide, 2), put(msg, kSide, 2);
    msg.insert(msg.end(), p.begin(), p.end());
    // One frame: its 2-byte header, then the message's 10.
    if (pixelsAt) pixelsAt->push_back(out.size() + 2 + 10);
    framed(out, msg);
  }
  framed(out, {0, 5});
  return out;
}

// Memory delivered in socket-sized pieces.
class PiecesInStream : public rdr::BufferedInStream {
 public:
  PiecesInStream(const std::vector<uint8_t>& data, size_t piece) : data_(data), piece_(piece) {}

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override {
    const size_t n = std::min({maxLength, piece_, data_.size() - at_});
    memcpy(dest, data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::vector<uint8_t>& data_;
  const size_t piece_;
  size_t at_ = 0;
};

// Memory lent in socket-sized blocks, read in place.
class LentPiecesInStream : public rdr::LendingInStream {
 public:
  LentPiecesInStream(const std::vector<uint8_t>& data, size_t piece) : data_(data), piece_(piece) {}

 protected:
  bool takeBlock(const uint8_t** data, size_t* length) override {
    if (at_ == data_.size()) return false;
    *data = data_.data() + at_;
    *length = std::min(piece_, data_.size() - at_);
    at_ += *length;
    return true;
  }
  void releaseBlock() override {}

 private:
  const std::vector<uint8_t>& data_;
  const size_t piece_;
  size_t at_ = 0;
};

void run(benchmark::State& state, bool v4, size_t piece, bool lent = false,
         rfb::Decoder* (*makeDecoder)(rfb::DecoderContext*) = makePass) {
  rfb::DecoderRegistry::registerDecoder(kEncoding, makeDecoder);
  static const std::vector<uint8_t> bytes3 = update3();
  static const std::vector<uint8_t> bytes4 = update4();
  const std::vector<uint8_t>& bytes = v4 ? bytes4 : bytes3;
  for (auto _ : state) {
    std::unique_ptr<rdr::InStream> in;
    if (piece && lent)
      in.reset(new LentPiecesInStream(bytes, piece));
    else if (piece)
      in.reset(new PiecesInStream(bytes, piece));
    else
      in.reset(new rdr::MemInStream(bytes.data(), bytes.size()));
    CountingHandler handler;
    handler.cp.setVersion(v4 ? 4 : 3, v4 ? 1 : 8);
    std::unique_ptr<rfb::CMsgReader> reader;
    if (v4)
      reader.reset(new rfb::CMsgReaderV4(&handler, in.get()));
    else
      reader.reset(new rfb::CMsgReaderV3(&handler, in.get()));
    while (!reader->readServerInit()) {
    }
    while (handler.rects < kRects) reader->readMsg();
    if (handler.rects != kRects) state.SkipWithError("not every rectangle was read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRects * kBytesPerRect);
  rfb::DecoderRegistry::registerDecoder(kEncoding, nullptr);
}

void BM_MemcpyFloor(benchmark::State& state) {
  const std::vector<uint8_t> src(size_t(kRects) * kBytesPerRect, 7);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRects * kBytesPerRect);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

// The floor of a stream that copies what arrives into its own buffer: each
// 1460-byte piece copied into a buffer of the stream's size, then drawn
// from there (memcpy twice, the first into a buffer that stays in cache).
void BM_MemcpyTwiceIn1460BytePiecesFloor(benchmark::State& state) {
  const std::vector<uint8_t> src(size_t(kRects) * kBytesPerRect, 7);
  std::vector<uint8_t> buffer(rdr::BufferedInStream::kDefaultBufSize);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    size_t fill = 0;
    for (size_t at = 0; at < src.size(); at += 1460) {
      const size_t n = std::min<size_t>(1460, src.size() - at);
      if (fill + n > buffer.size()) fill = 0;
      memcpy(buffer.data() + fill, src.data() + at, n);
      memcpy(dst.data() + at, buffer.data() + fill, n);
      fill += n;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRects * kBytesPerRect);
}
BENCHMARK(BM_MemcpyTwiceIn1460BytePiecesFloor)->Unit(benchmark::kMillisecond);

// What the 4.x stream lent in 1460-byte blocks costs in memory alone,
// without the reader: each block's head asked for as the lending stream
// asks for it when it takes the block, each rectangle's header line read,
// and each rectangle straddling two blocks copied into a buffer of its size,
// as the PassDecoder's readBytes gathers it (the others are read in place,
// which touches nothing). The part of BM_Reader4xLent1460BytePieces that no
// instruction count of the reader or the stream explains. `copy` false
// leaves the straddling rectangles' copies out: the stream alone, what
// BM_Reader4xLent1460BytePiecesReadInPlace asks of memory.
void lent1460BytePiecesMemory(benchmark::State& state, bool copy) {
  static std::vector<size_t> pixelsAt;
  static const std::vector<uint8_t> bytes4 = update4(&pixelsAt);
  std::vector<uint8_t> buffer(kBytesPerRect);
  const uint8_t* const data = bytes4.data();
  for (auto _ : state) {
    size_t taken = 0;  // the end of the blocks taken so far
    for (size_t at : pixelsAt) {
      const size_t end = at + kBytesPerRect;
      while (taken < end) {
        const uint8_t* block = data + taken;
        // Four lines a step, as the stream asks for them.
        for (size_t k = 0; k < std::min<size_t>(1460, rdr::LendingInStream::kPrefetched); k += 256) {
          __builtin_prefetch(block + k);
          __builtin_prefetch(block + k + 64);
          __builtin_prefetch(block + k + 128);
          __builtin_prefetch(block + k + 192);
        }
        taken += 1460;
      }
      benchmark::DoNotOptimize(data[at - 10]);
      if (copy && (at / 1460) != ((end - 1) / 1460)) {
        memcpy(buffer.data(), data + at, kBytesPerRect);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRects * kBytesPerRect);
}
void BM_Lent1460BytePiecesMemoryFloor(benchmark::State& state) {
  lent1460BytePiecesMemory(state, true);
}
BENCHMARK(BM_Lent1460BytePiecesMemoryFloor)->Unit(benchmark::kMillisecond);
void BM_Lent1460BytePiecesStreamFloor(benchmark::State& state) {
  lent1460BytePiecesMemory(state, false);
}
BENCHMARK(BM_Lent1460BytePiecesStreamFloor)->Unit(benchmark::kMillisecond);

void BM_Reader3xFromMemory(benchmark::State& state) {
  run(state, false, 0);
}
BENCHMARK(BM_Reader3xFromMemory)->Unit(benchmark::kMillisecond);
void BM_Reader3xIn1460BytePieces(benchmark::State& state) {
  run(state, false, 1460);
}
BENCHMARK(BM_Reader3xIn1460BytePieces)->Unit(benchmark::kMillisecond);
void BM_Reader3xLent1460BytePieces(benchmark::State& state) {
  run(state, false, 1460, true);
}
BENCHMARK(BM_Reader3xLent1460BytePieces)->Unit(benchmark::kMillisecond);
void BM_Reader3xLent65536BytePieces(benchmark::State& state) {
  run(state, false, 65536, true);
}
BENCHMARK(BM_Reader3xLent65536BytePieces)->Unit(benchmark::kMillisecond);
void BM_Reader4xFromMemory(benchmark::State& state) {
  run(state, true, 0);
}
BENCHMARK(BM_Reader4xFromMemory)->Unit(benchmark::kMillisecond);
void BM_Reader4xIn1460BytePieces(benchmark::State& state) {
  run(state, true, 1460);
}
BENCHMARK(BM_Reader4xIn1460BytePieces)->Unit(benchmark::kMillisecond);
void BM_Reader4xLent1460BytePieces(benchmark::State& state) {
  run(state, true, 1460, true);
}
BENCHMARK(BM_Reader4xLent1460BytePieces)->Unit(benchmark::kMillisecond);
// The same with the pixels taken in place: what the straddling rectangles'
// copy leaves.
void BM_Reader4xLent1460BytePiecesReadInPlace(benchmark::State& state) {
  run(state, true, 1460, true, makePieces);
}
BENCHMARK(BM_Reader4xLent1460BytePiecesReadInPlace)->Unit(benchmark::kMillisecond);
void BM_Reader4xLent65536BytePieces(benchmark::State& state) {
  run(state, true, 65536, true);
}
BENCHMARK(BM_Reader4xLent65536BytePieces)->Unit(benchmark::kMillisecond);

}  // namespace

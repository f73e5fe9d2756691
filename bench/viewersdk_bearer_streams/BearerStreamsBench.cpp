// The engine side of a bearer connection: 1 MiB read through BearerInStream
// and written through BearerOutStream over the PIPE bearer, whose
// completions are released and delivered on the benchmark's own thread, so
// no thread hand-off is timed. Beside memcpy of the same bytes.
//
// Reading, each 64 KiB chunk is copied by the pipe into a buffer of the
// engine's read pool (what a real bearer's receive does) and, unless the
// stream lends the chunk in place (range(0) 1), by the context into the
// stream's buffer; the reader takes 4 KiB units in place. A 1920x1080
// 32-bit Raw rectangle is also decoded through the stream into a frame,
// the receive included, beside memcpy of the frame.
// Writing, each bearer write copies up to 4 KiB into a buffer of the write
// pool; the peer only counts what it receives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "common/DecodeSink.h"
#include "rdr/Exceptions.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/PixelFormat.h"
#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipePeer.h"
#include "support/bearers/QueuedBearerCallbacks.h"
#include "support/bearers/ViewerThreadRunner.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/socket/BearerSocket.h"

namespace {

constexpr size_t kTotal = 1 << 20;
constexpr size_t kChunk = 65536;
constexpr size_t kUnit = 4096;
constexpr size_t kMessage = 6;

std::vector<uint8_t> makeBytes(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

// A connected socket over a held PIPE connection; pump() releases the
// bearer's completions and delivers them, both on this thread.
class Rig {
 public:
  Rig() : peer(support::PipePeer::Completions::kHeld), runner(callbacks) {
    command.parse(peer.commandString().c_str());
    socket.reset(new qovviewersdk::BearerSocket(callbacks, command));
    callbacks.attach(socket.get());
    qovviewersdk::BearerCache::instance()
        .getBearerLoader(support::PipeBearer::kName, &support::PipeBearer::initialize)
        .createConnection(*socket);
    socket->establish();
    while (socket->status() != QovBearerConnectionStatusConnected) pump();
    peer.discardReceived();
  }
  ~Rig() {
    callbacks.attach(nullptr);
    socket.reset();
  }

  void pump() {
    peer.release();
    runner.runOnce();
  }

  support::QueuedBearerCallbacks callbacks;
  support::PipePeer peer;
  support::ViewerThreadRunner runner;
  qovviewersdk::CommandString command;
  std::unique_ptr<qovviewersdk::BearerSocket> socket;
};

void BM_Memcpy1MiB(benchmark::State& state) {
  const std::vector<uint8_t> from = makeBytes(kTotal);
  std::vector<uint8_t> to(kTotal);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), kTotal);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_Memcpy1MiB);

void BM_Memcpy1MiBIn6ByteMessages(benchmark::State& state) {
  const std::vector<uint8_t> from = makeBytes(kTotal);
  std::vector<uint8_t> to(kTotal);
  for (auto _ : state) {
    for (size_t at = 0; at + kMessage <= kTotal; at += kMessage) {
      memcpy(to.data() + at, from.data() + at, kMessage);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * (kTotal / kMessage * kMessage));
}
BENCHMARK(BM_Memcpy1MiBIn6ByteMessages);

void BM_ReadThroughBearerInStream(benchmark::State& state) {
  Rig rig;
  if (state.range(0)) rig.socket->getInStream().enableLending();
  const std::vector<uint8_t> bytes = makeBytes(kChunk);
  auto chunk = std::make_shared<const std::string>(bytes.begin(), bytes.end());
  rdr::InStream& in = rig.socket->getInStream();
  uint8_t unit[kUnit];
  for (auto _ : state) {
    for (size_t i = 0; i < kTotal / kChunk; ++i) rig.peer.send(chunk);
    for (size_t done = 0; done < kTotal;) {
      if (in.avail() < kUnit && !in.check(false, kUnit)) {
        rig.pump();
        continue;
      }
      benchmark::DoNotOptimize(in.readBytes(unit, kUnit));
      in.setCheckpoint();
      done += kUnit;
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_ReadThroughBearerInStream)->Arg(0)->Arg(1);

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
const rfb::PixelFormat kFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);

void BM_MemcpyFrame(benchmark::State& state) {
  const std::vector<uint8_t> from = makeBytes(kFrameBytes);
  std::vector<uint8_t> to(kFrameBytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_MemcpyFrame);

// The frame sent as 64 KiB chunks, each one read completion, decoded as the
// completions come; range(0) 1 lends the chunks in place.
void BM_RawFrameThroughBearer(benchmark::State& state) {
  Rig rig;
  if (state.range(0)) rig.socket->getInStream().enableLending();
  rdr::InStream& in = rig.socket->getInStream();
  const std::vector<uint8_t> bytes = makeBytes(kFrameBytes);
  std::vector<std::shared_ptr<const std::string>> chunks;
  for (size_t at = 0; at < kFrameBytes; at += kChunk)
    chunks.push_back(std::make_shared<const std::string>(
        bytes.begin() + static_cast<std::ptrdiff_t>(at),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(kFrameBytes, at + kChunk))));
  benchsupport::FrameSink sink(kFormat, kWidth, kHeight);
  benchsupport::DecoderReader reader(&in);
  rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
  for (auto _ : state) {
    for (const auto& chunk : chunks) rig.peer.send(chunk);
    bool done = false;
    while (!done) {
      try {
        done = decoder->readRect(plat::Rect(0, 0, kWidth, kHeight), &in, &sink, kFormat);
      } catch (rdr::BlockException&) {
      }
      if (!done) rig.pump();
    }
    in.setCheckpoint();
    benchmark::ClobberMemory();
  }
  int stride = 0;
  const uint8_t* drawn = sink.frame.getPixelsRW(plat::Rect(0, 0, kWidth, kHeight), &stride);
  if (stride != kWidth || memcmp(drawn, bytes.data(), kFrameBytes) != 0)
    state.SkipWithError("frame differs");
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_RawFrameThroughBearer)->Arg(0)->Arg(1);

void BM_WriteThroughBearerOutStream6ByteMessages(benchmark::State& state) {
  Rig rig;
  const std::vector<uint8_t> bytes = makeBytes(kTotal);
  qovviewersdk::BearerOutStream& out = rig.socket->getOutStream();
  for (auto _ : state) {
    for (size_t at = 0; at + kMessage <= kTotal; at += kMessage) {
      out.writeBytes(bytes.data() + at, kMessage);
      out.writeBuffered();
      rig.pump();  // the write completes before the next message
    }
  }
  if (rig.peer.receivedCount() != state.iterations() * (kTotal / kMessage * kMessage)) {
    state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(state.iterations() * (kTotal / kMessage * kMessage));
}
BENCHMARK(BM_WriteThroughBearerOutStream6ByteMessages);

void BM_WriteThroughBearerOutStream64KBlocks(benchmark::State& state) {
  Rig rig;
  const std::vector<uint8_t> bytes = makeBytes(kTotal);
  qovviewersdk::BearerOutStream& out = rig.socket->getOutStream();
  for (auto _ : state) {
    for (size_t at = 0; at < kTotal; at += kChunk) {
      out.writeBytes(bytes.data() + at, kChunk);
      while (!out.writeBuffered()) rig.pump();
    }
    rig.pump();  // the last write completes
  }
  if (rig.peer.receivedCount() != state.iterations() * kTotal) state.SkipWithError("bytes lost");
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_WriteThroughBearerOutStream64KBlocks);

}  // namespace

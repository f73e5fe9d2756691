// The viewer thread's connection loop: 256 MiB of server data, one read
// completion (a kind-2 control message) per 64 KiB, through a whole
// session -- the loop's wait, the message queue, the bearer context, the
// framed reader and an application extension that receives 4 KiB messages
// -- beside the same bytes read through the PIPE bearer alone, on a thread
// waiting for each completion as the loop does, and beside copying one
// cache-resident 64 KiB chunk 4096 times (the floor per byte copied: both
// paths carry that same chunk again and again, so neither is memory traffic).
//
// The chunks are 16 whole 4.x extension messages each (4083 payload bytes),
// so both sides see the same chunking.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipePeer.h"
#include "support/bearers/QueuedBearerCallbacks.h"
#include "support/bearers/ViewerThreadRunner.h"
#include "support/session/ExtensionPipeServer.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/socket/BearerSocket.h"
#include "viewersdk/viewer/QovExtensionImpl.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

constexpr size_t kTotal = size_t(256) << 20;
constexpr size_t kChunk = 65536;
constexpr size_t kMessage = 4096;  // framed, on the wire
const char kName[] = "bench.ex";
constexpr size_t kPayload = kMessage - 2 - 2 - 1 - (sizeof kName - 1);

// 16 framed extension messages of kPayload bytes.
std::shared_ptr<const std::string> makeChunk() {
  std::string chunk;
  for (size_t i = 0; i < kChunk / kMessage; ++i) {
    const size_t body = kMessage - 2;
    chunk += static_cast<char>(0x80 | (body >> 8));
    chunk += static_cast<char>(body & 0xff);
    chunk += '\0';
    chunk += static_cast<char>(18);
    chunk += static_cast<char>(sizeof kName - 1);
    chunk += kName;
    for (size_t j = 0; j < kPayload; ++j) chunk += static_cast<char>(j * 131 + i);
  }
  return std::make_shared<const std::string>(std::move(chunk));
}

// Counted on the viewer thread; the benchmark's thread is woken only when
// the count reaches its target.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> target{0};
};

void onEnabled(QovViewer, void*, QovExtension, void*, int32_t) {}

void onMessage(QovViewer, void*, QovExtension, void* context, const unsigned char* data,
               size_t length) {
  benchmark::DoNotOptimize(data);
  Received* received = static_cast<Received*>(context);
  if (received->bytes.fetch_add(length) + length < received->target) return;
  std::lock_guard<std::mutex> lock(received->mutex);
  received->changed.notify_all();
}

// The same 64 KiB chunk copied into the same 64 KiB buffer for every 64 KiB
// of the 256 MiB: both stay in the cache, as the sessions' chunk does.
void BM_MemcpyCachedChunk64KiB(benchmark::State& state) {
  const std::shared_ptr<const std::string> chunk = makeChunk();
  std::vector<char> to(kChunk);
  for (auto _ : state) {
    for (size_t done = 0; done < kTotal; done += kChunk) {
      std::memcpy(to.data(), chunk->data(), kChunk);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_MemcpyCachedChunk64KiB)->Unit(benchmark::kMillisecond);

// The bearer alone: a thread that waits for each read completion and reads
// the chunk through the bearer's input stream.
void BM_PipeBearerAlone(benchmark::State& state) {
  support::QueuedBearerCallbacks callbacks;
  support::PipePeer peer;
  support::ViewerThreadRunner runner(callbacks);
  qovviewersdk::CommandString command;
  command.parse(peer.commandString().c_str());
  std::unique_ptr<qovviewersdk::BearerSocket> socket(
      new qovviewersdk::BearerSocket(callbacks, command));
  callbacks.attach(socket.get());
  qovviewersdk::BearerCache::instance()
      .getBearerLoader(support::PipeBearer::kName, &support::PipeBearer::initialize)
      .createConnection(*socket);
  socket->establish();
  runner.runUntil([&] { return socket->status() == QovBearerConnectionStatusConnected; });
  const std::shared_ptr<const std::string> chunk = makeChunk();
  rdr::InStream& in = socket->getInStream();
  std::vector<uint8_t> unit(kMessage);
  for (auto _ : state) {
    for (size_t i = 0; i < kTotal / kChunk; ++i) peer.send(chunk);
    for (size_t done = 0; done < kTotal;) {
      if (in.avail() < kMessage && !in.check(false, kMessage)) {
        runner.runNext();
        continue;
      }
      in.readBytes(unit.data(), kMessage);
      in.setCheckpoint();
      done += kMessage;
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  callbacks.attach(nullptr);
  socket.reset();
}
BENCHMARK(BM_PipeBearerAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole loop: the viewer thread receives every message.
void BM_ConnectionLoop(benchmark::State& state) {
  // The server's thread waits aside while the data flows, so that only
  // the pipe's completion thread and the viewer thread take part.
  support::ExtensionPipeServer server(kName);
  support::ViewerSession::Options options;
  options.log = nullptr;
  support::ViewerSession session(options);
  Received received;
  QovExtension extension = nullptr;
  session.viewer().registerExtension(kName, onEnabled, onMessage, &extension);
  extension->setContext(&received);
  if (session.start(server.commandString()) != QovViewerErrorNone || !session.waitEstablished()) {
    state.SkipWithError("no session");
    return;
  }
  const std::shared_ptr<const std::string> chunk = makeChunk();
  const size_t perRun = kTotal / kMessage * kPayload;
  size_t expected = 0;
  for (auto _ : state) {
    expected += perRun;
    received.target = expected;
    for (size_t i = 0; i < kTotal / kChunk; ++i) server.peer().send(chunk);
    std::unique_lock<std::mutex> lock(received.mutex);
    received.changed.wait(lock, [&] { return received.bytes >= expected; });
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  state.counters["passes/chunk"] = static_cast<double>(session.viewer().loopPasses()) /
                                   static_cast<double>(state.iterations() * (kTotal / kChunk));
  server.release();
  session.viewer().reset(false);
  session.waitEnded();
}
BENCHMARK(BM_ConnectionLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

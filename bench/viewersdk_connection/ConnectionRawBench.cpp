// A full-HD Raw update through the engine's whole receive path, beside
// memcpy of the same bytes in the same run:
//   BM_MemcpyFrame             one memcpy of the frame's pixel bytes.
//   BM_MemcpyFrameInSegments   the same bytes copied 1460 bytes at a time
//                              into a frame-sized destination.
//   BM_ConnectionRawFrame/R    one FramebufferUpdate holding one 1920 x 1080
//                              32-bit Raw rectangle, sent by the server in
//                              reads of R bytes (0: 65536, a whole bearer
//                              read buffer; 1460: one TCP segment each).
// Each read is one completion of the PIPE bearer, which copies its bytes
// into a buffer of the engine's read pool, as a socket's receive does; the
// completion reaches the connection context, the connection's input stream
// lends the chunk in place, and the connection's reader runs once per read,
// as the viewer thread's loop does on each readable event: the Raw decoder
// draws into the application's frame buffer through its lock and unlock
// callbacks. The next read is started only when the stream takes the chunk,
// so no two reads are ever handed out together. Completions are delivered
// on the benchmark's own thread: no thread hand-off is timed.
//
// The connection is a real one past its initialisation (3.8, no security),
// in the application's own pixel format, so drawing is a copy. The server's
// bytes are slices of a frame-sized message, each read from memory rather
// than from a cache a send just warmed. Rates are frame bytes per second;
// "locks" counts the application's lock callbacks per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ServerHandshake.h"
#include "plat/TimerManager.h"
#include "rdr/MemOutStream.h"
#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipePeer.h"
#include "support/viewersdk/IdleViewer.h"
#include "viewersdk/connection/SDKConnection.h"

namespace {

using rfb::PixelFormat;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr size_t kSegment = 1460;
constexpr size_t kWholeRead = 65536;  // a bearer read buffer

const PixelFormat& pixelFormat() {
  return PixelFormat::littleEndianBGRA32();
}

std::vector<uint8_t> pixels() {
  std::vector<uint8_t> v(kFrameBytes);
  uint32_t seed = 1;
  for (size_t i = 0; i < v.size(); i++) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// The application: its frame buffer, lock callbacks and update count.
struct Application {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kFrameBytes);
  uint64_t locks = 0;
  uint64_t updates = 0;
  static void* lock(QovViewer, void* context, const QovRectangle* r, int32_t* strideBytes,
                    QovViewerLockRectangleReason) {
    Application* app = static_cast<Application*>(context);
    ++app->locks;
    *strideBytes = kWidth * 4;
    return app->memory.data() + (size_t(r->top) * kWidth + r->left) * 4;
  }
  static void unlock(QovViewer, void*, const QovRectangle*, void*, QovViewerLockRectangleReason) {}
  static void updateEnd(QovViewer, void* context, const QovRectangle*, int32_t) {
    ++static_cast<Application*>(context)->updates;
  }
};

// One FramebufferUpdate of one Raw rectangle covering the frame.
std::vector<uint8_t> rawUpdate(const std::vector<uint8_t>& frame) {
  rdr::MemOutStream out;
  out.writeU8(0);
  out.writeU8(0);
  out.writeU16(1);
  out.writeU16(0);
  out.writeU16(0);
  out.writeU16(kWidth);
  out.writeU16(kHeight);
  out.writeU32(0);  // Raw
  std::vector<uint8_t> message(out.data(), out.data() + out.length());
  message.insert(message.end(), frame.begin(), frame.end());
  return message;
}

// A connection over the PIPE bearer past its initialisation, its
// completions held until pump() delivers them on this thread.
struct Session {
  Session() : peer(support::PipePeer::Completions::kHeld) {
    QovViewerCallbacks callbacks = {};
    callbacks.lockRectangleExCallback = &Application::lock;
    callbacks.unlockRectangleExCallback = &Application::unlock;
    callbacks.frameBufferUpdateEndCallback = &Application::updateEnd;
    viewer.reset(new support::IdleViewer(&callbacks, sizeof callbacks, pixelFormat()));
    viewer->setContext(&app);
    viewer->parsedCommandString().parse(peer.commandString().c_str());
    viewer->setSecurityTypes(nullptr, 0);
    viewer->registerBearer(support::PipeBearer::kName, &support::PipeBearer::initialize);
    connection.reset(new qovviewersdk::SDKConnection(viewer.get(), nullptr));
    peer.discardReceived();
    connection->startConnecting();
    const std::vector<uint8_t> handshake =
        benchsupport::serverHandshake38(kWidth, kHeight, pixelFormat());
    peer.send(std::string(handshake.begin(), handshake.end()));
    for (int i = 0; i < 100 && connection->getState() != rfb::CConnection::Normal; ++i) pump();
  }
  ~Session() {
    connection.reset();
    viewer.reset();
  }

  bool ready() const {
    return connection->getState() == rfb::CConnection::Normal &&
           connection->cp.pixelFormat == pixelFormat();
  }

  // Delivers what completed (a read at most) and runs the reader once.
  void pump() {
    peer.release();
    connection->processMessages();
  }

  plat::TimerManager timers;
  Application app;
  support::PipePeer peer;
  std::unique_ptr<support::IdleViewer> viewer;
  std::unique_ptr<qovviewersdk::SDKConnection> connection;
};

void BM_MemcpyFrame(benchmark::State& state) {
  const std::vector<uint8_t> from = pixels();
  std::vector<uint8_t> to(kFrameBytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrameInSegments(benchmark::State& state) {
  const std::vector<uint8_t> from = pixels();
  std::vector<uint8_t> to(kFrameBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < kFrameBytes; at += kSegment)
      memcpy(to.data() + at, from.data() + at, std::min(kSegment, kFrameBytes - at));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyFrameInSegments)->Unit(benchmark::kMicrosecond);

void BM_ConnectionRawFrame(benchmark::State& state) {
  const size_t read = state.range(0) ? static_cast<size_t>(state.range(0)) : kWholeRead;
  Session session;
  if (!session.ready()) {
    state.SkipWithError("no connection in the application's format");
    return;
  }
  const std::vector<uint8_t> frame = pixels();
  const std::vector<uint8_t> message = rawUpdate(frame);
  std::vector<std::shared_ptr<const std::string>> reads;
  for (size_t at = 0; at < message.size(); at += read) {
    const size_t n = std::min(read, message.size() - at);
    reads.push_back(std::make_shared<const std::string>(
        reinterpret_cast<const char*>(message.data()) + at, n));
  }
  const uint64_t locksBefore = session.app.locks;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& bytes : reads) session.peer.send(bytes);
    const uint64_t target = session.app.updates + 1;
    state.ResumeTiming();
    size_t pumps = 0;
    while (session.app.updates < target && pumps++ < reads.size() + 8) session.pump();
    if (session.app.updates < target) {
      state.SkipWithError("the update never ended");
      return;
    }
    benchmark::ClobberMemory();
  }
  if (session.app.memory != frame) state.SkipWithError("frame differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
  state.counters["locks"] = static_cast<double>(session.app.locks - locksBefore) /
                            static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ConnectionRawFrame)->Arg(0)->Arg(kSegment)->Unit(benchmark::kMicrosecond);

}  // namespace

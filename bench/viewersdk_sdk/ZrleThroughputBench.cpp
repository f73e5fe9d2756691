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
#include <malloc.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "rfbserver/DemoDesktop.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/ServerSession4.h"
#include "rfbserver/Transport.h"
#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipePeer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;

struct Recording {
  std::string handshake;                  // up to ServerInit
  std::string bytes;                      // the updates
  std::vector<std::string> zlibPayloads;  // each frame's ZRLE zlib data
};

uint32_t be32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

const Recording& recording() {
  static const Recording* made = [] {
    Recording* r = new Recording();
    rfbserver::ServerConfig config;
    config.width = kWidth;
    config.height = kHeight;
    // The client's side of a 3.8 handshake: version, security None, shared.
    const std::string client = "RFB 003.008\n\x01\x01";
    rfbserver::MemoryTransport transport(std::vector<uint8_t>(client.begin(), client.end()));
    rfbserver::ServerSession4 session(config, rfbserver::Dialect4Config(), &transport, &transport);
    session.handshake();
    std::vector<uint8_t> out = transport.takeOutput();
    r->handshake.assign(out.begin(), out.end());
    const rfbserver::DemoDesktop desktop(kWidth, kHeight);
    for (int i = 0; i < kFrames; ++i) {
      desktop.render(i * 33, session.framebuffer());
      session.sendUpdate({rfbserver::RectSpec::pixels(rfbserver::encoding::kZRLE,
                                                      rfbserver::Rect{0, 0, kWidth, kHeight})});
      out = transport.takeOutput();
      const std::string update(out.begin(), out.end());
      // Update header (4), rectangle header (12), zlib length (4).
      r->zlibPayloads.push_back(update.substr(20, be32(update, 16)));
      r->bytes += update;
    }
    return r;
  }();
  return *made;
}

// The application side kept lean, so that the time is the engine's: locks
// hand out the frame buffer, the update-end and progress callbacks count.
struct LeanApplication {
  std::vector<uint8_t> frame = std::vector<uint8_t>(4u * kWidth * kHeight);
  std::mutex mutex;
  std::condition_variable changed;
  int updates = 0;
  bool established = false;

  static LeanApplication* of(void* c) { return static_cast<LeanApplication*>(c); }
  static void* lock(QovViewer, void* c, const QovRectangle* a, int32_t* stride,
                    QovViewerLockRectangleReason) {
    *stride = 4 * kWidth;
    return &of(c)->frame[(static_cast<size_t>(a->top) * kWidth + a->left) * 4];
  }
  static void unlock(QovViewer, void*, const QovRectangle*, void*, QovViewerLockRectangleReason) {}
  static void updateEnd(QovViewer, void* c, const QovRectangle*, int32_t) {
    std::lock_guard<std::mutex> hold(of(c)->mutex);
    ++of(c)->updates;
    of(c)->changed.notify_all();
  }
  static void progress(QovViewer, void* c, int32_t p) {
    std::lock_guard<std::mutex> hold(of(c)->mutex);
    if (p == 0xF000) of(c)->established = true;
    of(c)->changed.notify_all();
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(120), done);
  }
};

void BM_ZrleFramesThroughTheTable(benchmark::State& state) {
  const Recording& r = recording();
  QovViewerSDK sdk;
  QovViewerSDKInitialize(&sdk, sizeof sdk);
  const QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  for (auto _ : state) {
    state.PauseTiming();
    support::PipePeer peer;
    LeanApplication app;
    QovViewerCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.lockRectangleExCallback = LeanApplication::lock;
    callbacks.unlockRectangleExCallback = LeanApplication::unlock;
    callbacks.frameBufferUpdateEndCallback = LeanApplication::updateEnd;
    callbacks.sessionProgressCallback = LeanApplication::progress;
    const double heapBefore = static_cast<double>(mallinfo2().uordblks);
    QovViewer v = sdk.QovViewerCreate(&callbacks, sizeof callbacks, &format);
    sdk.QovViewerSetContext(v, &app);
    sdk.QovViewerRegisterBearer(v, support::PipeBearer::kName, &support::PipeBearer::initialize);
    sdk.QovViewerSetParameter(v, "Log", "");
    if (sdk.QovViewerProcessCommandString(v, peer.commandString().c_str()) != QovViewerErrorNone) {
      state.SkipWithError("no start");
      sdk.QovViewerDestroy(v);
      return;
    }
    peer.send(r.handshake);
    if (!app.waitFor([&] { return app.established; })) {
      state.SkipWithError("no session");
      sdk.QovViewerDestroy(v);
      return;
    }
    const double frameBytes = 4.0 * kWidth * kHeight;
    // The application's frame buffer was allocated before the count began.
    const double connected = static_cast<double>(mallinfo2().uordblks) - heapBefore;
    state.counters["heap_connected_per_frame"] = connected / frameBytes;
    state.ResumeTiming();
    // In pieces of one read buffer, as a socket delivers them.
    for (size_t at = 0; at < r.bytes.size(); at += 65536) peer.send(r.bytes.substr(at, 65536));
    if (!app.waitFor([&] { return app.updates >= kFrames; })) {
      state.SkipWithError("updates missing");
      sdk.QovViewerDestroy(v);
      return;
    }
    state.PauseTiming();
    state.counters["heap_after_frames_per_frame"] =
        (static_cast<double>(mallinfo2().uordblks) - heapBefore) / frameBytes;
    sdk.QovViewerDestroy(v);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ZrleFramesThroughTheTable)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_InflateAndCopySameFrames(benchmark::State& state) {
  const Recording& r = recording();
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

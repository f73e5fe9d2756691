// One run of a recorded ZRLE stream (support::ZrleStream) through the
// engine's function table, with the application side kept lean so that the
// time is the engine's: a new viewer over the PIPE bearer gets the server's
// handshake untimed, then, timed, every update until the last update-end
// callback; every frame is drawn into the application's frame buffer. The
// heap the connected session holds, and holds after the frames, go to the
// benchmark's counters against one frame's bytes (the frame buffer is the
// application's, allocated before the count begins).
//
// For Google Benchmark functions, inside the `for (auto _ : state)` loop.
#ifndef BENCH_COMMON_ZRLETABLERUN_H
#define BENCH_COMMON_ZRLETABLERUN_H

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipePeer.h"
#include "support/session/ZrleStream.h"

namespace benchzrle {

// Bytes the heap holds now: small blocks and mapped large ones.
inline double heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Locks hand out the frame buffer, the update-end and progress callbacks
// count.
struct LeanApplication {
  explicit LeanApplication(int width, int height)
      : width(width), frame(4u * static_cast<size_t>(width) * height) {}
  const int width;
  std::vector<uint8_t> frame;
  std::mutex mutex;
  std::condition_variable changed;
  int updates = 0;
  bool established = false;

  static LeanApplication* of(void* c) { return static_cast<LeanApplication*>(c); }
  static void* lock(QovViewer, void* c, const QovRectangle* a, int32_t* stride,
                    QovViewerLockRectangleReason) {
    *stride = 4 * of(c)->width;
    return &of(c)->frame[(static_cast<size_t>(a->top) * of(c)->width + a->left) * 4];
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

// One run; false (the benchmark marked skipped) when the session did not
// run.
inline bool runThroughTable(benchmark::State& state, const support::ZrleStream& r) {
  state.PauseTiming();
  QovViewerSDK sdk;
  QovViewerSDKInitialize(&sdk, sizeof sdk);
  const QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  support::PipePeer peer;
  LeanApplication app(r.width, r.height);
  QovViewerCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.lockRectangleExCallback = LeanApplication::lock;
  callbacks.unlockRectangleExCallback = LeanApplication::unlock;
  callbacks.frameBufferUpdateEndCallback = LeanApplication::updateEnd;
  callbacks.sessionProgressCallback = LeanApplication::progress;
  const double heapBefore = heapBytes();
  QovViewer v = sdk.QovViewerCreate(&callbacks, sizeof callbacks, &format);
  sdk.QovViewerSetContext(v, &app);
  sdk.QovViewerRegisterBearer(v, support::PipeBearer::kName, &support::PipeBearer::initialize);
  sdk.QovViewerSetParameter(v, "Log", "");
  if (sdk.QovViewerProcessCommandString(v, peer.commandString().c_str()) != QovViewerErrorNone) {
    state.SkipWithError("no start");
    sdk.QovViewerDestroy(v);
    return false;
  }
  peer.send(r.handshake);
  if (!app.waitFor([&] { return app.established; })) {
    state.SkipWithError("no session");
    sdk.QovViewerDestroy(v);
    return false;
  }
  const double frameBytes = 4.0 * r.width * r.height;
  state.counters["heap_connected_per_frame"] = (heapBytes() - heapBefore) / frameBytes;
  state.ResumeTiming();
  // In pieces of one read buffer, as a socket delivers them.
  for (size_t at = 0; at < r.updates.size(); at += 65536) {
    const size_t n = std::min<size_t>(65536, r.updates.size() - at);
    peer.send(std::string(reinterpret_cast<const char*>(&r.updates[at]), n));
  }
  if (!app.waitFor([&] { return app.updates >= r.frames(); })) {
    state.SkipWithError("updates missing");
    sdk.QovViewerDestroy(v);
    return false;
  }
  state.PauseTiming();
  state.counters["heap_after_frames_per_frame"] = (heapBytes() - heapBefore) / frameBytes;
  sdk.QovViewerDestroy(v);
  state.ResumeTiming();
  return true;
}

}  // namespace benchzrle

#endif  // BENCH_COMMON_ZRLETABLERUN_H

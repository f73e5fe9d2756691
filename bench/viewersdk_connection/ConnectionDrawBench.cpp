// Drawing decoded rectangles through the engine's connection into the
// application's frame buffer (1920 x 1080, 32-bit, another layout than the
// server's), beside the translator alone in the same run:
//   BM_TranslatorTiles/N      N 16 x 16 rectangles through the translator
//                             (lock, convert, unlock per rectangle).
//   BM_ConnectionTiles/N/T    the same through the connection: one update
//                             (start and end callbacks) of N rectangles,
//                             each checked, counted, mapped, drawn and
//                             tracked, with "InvalidRegionTracking" none
//                             (T 0), bounding (1) or full (2).
//   BM_ConnectionChequered/N  N tiles on alternate squares of a chequer
//                             board with "full" tracking: the invalid
//                             region keeps about N rectangles.
//   BM_TranslatorFrame        one 1920 x 1080 rectangle through the
//                             translator; BM_ConnectionFrame/T through the
//                             connection.
//   BM_MemcpyFrame            the limit: one memcpy of the frame's bytes.
// Rates are pixels per second. The connection is a real one past its
// initialisation (3.8, no security), fed from memory, writing to nowhere.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ServerHandshake.h"
#include "plat/TimerManager.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/NullOutStream.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "support/viewersdk/IdleViewer.h"
#include "viewersdk/PixelFormatTranslator.h"
#include "viewersdk/connection/SDKConnection.h"

namespace {

using rfb::PixelFormat;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;
constexpr size_t kFrameBytes = size_t(kPixels) * 4;

const PixelFormat& serverFormat() {
  return PixelFormat::bigEndianRGBA32();
}
const PixelFormat& appFormat() {
  return PixelFormat::littleEndianBGRA32();
}

// The application: its frame buffer and lock callbacks.
struct Application {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kFrameBytes);
  static void* lock(QovViewer, void* context, const QovRectangle* r, int32_t* strideBytes,
                    QovViewerLockRectangleReason) {
    Application* app = static_cast<Application*>(context);
    *strideBytes = kWidth * 4;
    return app->memory.data() + (size_t(r->top) * kWidth + r->left) * 4;
  }
  static void unlock(QovViewer, void*, const QovRectangle*, void*, QovViewerLockRectangleReason) {}
  static void updateEnd(QovViewer, void*, const QovRectangle*, int32_t) {}
};

// A connection past its initialisation, drawing into the application.
struct Session {
  explicit Session(int tracking) {
    QovViewerCallbacks callbacks = {};
    callbacks.lockRectangleExCallback = &Application::lock;
    callbacks.unlockRectangleExCallback = &Application::unlock;
    callbacks.frameBufferUpdateEndCallback = &Application::updateEnd;
    viewer.reset(new support::IdleViewer(&callbacks, sizeof callbacks, appFormat()));
    viewer->setContext(&app);
    viewer->parsedCommandString().parse("qovcmd:v=1;t=BENCH");
    viewer->setSecurityTypes(nullptr, 0);
    static const char* const kTracking[] = {"none", "bounding", "full"};
    viewer->setParameterText("InvalidRegionTracking", kTracking[tracking]);
    connection.reset(new qovviewersdk::SDKConnection(viewer.get(), nullptr));
    bytes = benchsupport::serverHandshake38(kWidth, kHeight, serverFormat());
    in.reset(new rdr::MemInStream(bytes.data(), bytes.size()));
    connection->setStreams(in.get(), &out);
    try {
      connection->processMessages();
    } catch (const rdr::EndOfStream&) {
      // Everything of the handshake was read; nothing more will come.
    }
    if (connection->getState() != rfb::CConnection::Normal) abort();
  }
  ~Session() {
    connection.reset();
    viewer.reset();
  }

  plat::TimerManager timers;
  Application app;
  std::unique_ptr<support::IdleViewer> viewer;
  std::unique_ptr<qovviewersdk::SDKConnection> connection;
  std::vector<uint8_t> bytes;
  std::unique_ptr<rdr::MemInStream> in;
  rdr::NullOutStream out;
};

// The translator's host over the same kind of frame buffer.
class Host : public qovviewersdk::TranslatorHost {
 public:
  const PixelFormat& connectionPixelFormat() const override { return serverFormat(); }
  rfb::ColourMap* connectionColourMap() const override { return nullptr; }
  const PixelFormat& frameBufferFormat() const override { return appFormat(); }
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason) override {
    *strideBytes = kWidth * 4;
    return memory_.data() + (size_t(r.tl.y) * kWidth + r.tl.x) * 4;
  }
  void unlockRectangle(const plat::Rect&, uint8_t*, QovViewerLockRectangleReason) override {}

 private:
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(kFrameBytes);
};

std::vector<uint8_t> pixels(size_t count) {
  std::vector<uint8_t> v(count * 4);
  for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

// The i-th tile, left to right and top to bottom, wrapping over the frame.
plat::Rect tile(int i) {
  const int columns = kWidth / 16, rows = kHeight / 16;
  const int n = i % (columns * rows);
  return plat::Rect::fromXYWH((n % columns) * 16, (n / columns) * 16, 16, 16);
}

void BM_TranslatorTiles(benchmark::State& state) {
  Host host;
  qovviewersdk::PixelFormatTranslator translator(&host, appFormat());
  const std::vector<uint8_t> block = pixels(256);
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state)
    for (int i = 0; i < count; i++)
      translator.imageRectLocked(tile(i), block.data(), QovViewerLockRectangleReasonUpdate);
  state.SetItemsProcessed(state.iterations() * count * 256);
}
BENCHMARK(BM_TranslatorTiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Updates of state.range(0) 16x16 tiles through the connection, the i-th
// at where(i).
template <plat::Rect (*where)(int)>
void drawTileUpdates(benchmark::State& state, Session& session) {
  qovviewersdk::SDKConnection& c = *session.connection;
  const std::vector<uint8_t> block = pixels(256);
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    c.framebufferUpdateStart();
    for (int i = 0; i < count; i++) {
      const plat::Rect r = where(i);
      c.imageRect(r, block.data());
      c.endRect(r, 0);
    }
    c.framebufferUpdateEnd();
  }
  state.SetItemsProcessed(state.iterations() * count * 256);
}

void BM_ConnectionTiles(benchmark::State& state) {
  Session session(static_cast<int>(state.range(1)));
  drawTileUpdates<tile>(state, session);
}
BENCHMARK(BM_ConnectionTiles)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The i-th black square of a chequer board of tiles (i < half the tiles).
plat::Rect chequered(int i) {
  const int columns = kWidth / 16;
  const int k = 2 * i, row = k / columns;
  return plat::Rect::fromXYWH((k % columns + row % 2) * 16, row * 16, 16, 16);
}

void BM_ConnectionChequered(benchmark::State& state) {
  Session session(2);
  drawTileUpdates<chequered>(state, session);
}
BENCHMARK(BM_ConnectionChequered)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_TranslatorFrame(benchmark::State& state) {
  Host host;
  qovviewersdk::PixelFormatTranslator translator(&host, appFormat());
  const std::vector<uint8_t> frame = pixels(size_t(kPixels));
  for (auto _ : state)
    translator.imageRectLocked(plat::Rect(0, 0, kWidth, kHeight), frame.data(),
                               QovViewerLockRectangleReasonUpdate);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_TranslatorFrame)->Unit(benchmark::kMillisecond);

void BM_ConnectionFrame(benchmark::State& state) {
  Session session(static_cast<int>(state.range(0)));
  qovviewersdk::SDKConnection& c = *session.connection;
  const std::vector<uint8_t> frame = pixels(size_t(kPixels));
  const plat::Rect whole(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    c.framebufferUpdateStart();
    c.imageRect(whole, frame.data());
    c.endRect(whole, 0);
    c.framebufferUpdateEnd();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ConnectionFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> from = pixels(size_t(kPixels)), to(kFrameBytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

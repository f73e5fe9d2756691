// The heap a connected 1920x1080 session holds through the whole stack: the
// module in the stand-in browser, its session manager, the session and the
// engine, with every frame buffer and painted image, against the bytes of
// one frame. The server replays recorded updates after a live handshake.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "browser/Browser.h"
#include "host/HostPage.h"
#include "instance/InstanceOptions.h"
#include "instance/ViewerModule.h"
#include "pp/ImageBuffer.h"
#include "support/heap/HeapUsage.h"
#include "support/session/ZrleStream.h"
#include "tools/host/HostFixture.h"

namespace {

using namespace hosttest;

constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;

// In doubles: the differences below may come out negative.
double heapBytes() {
  return static_cast<double>(support::heapBytes());
}

// Three whole frames at most: the session's frame buffer and the painter's
// two images (one painted while the page still shows the other; once idle,
// the older waits in the browser's pool for the next paint), beside the
// connection's own buffers: about 0.44 MB, a mebibyte at most. Of those,
// three 64 KiB read blocks (the one the socket fills, the one drained last,
// the input stream's), the inflate window, state and output (72 KB), the
// key tables made once per process (62 KB), the tile, output stream and
// task queue buffers (16 KB each). Once the session has gone, what stays
// is the images the browser's pool keeps for the next ones.
TEST_F(HostEndToEnd, AConnectedFullHdSessionHoldsAtMostThreeFramesOfHeap) {
  const bool measured = support::heapIsMeasured();
  const auto stream = std::make_shared<const support::ZrleStream>(
      support::recordZrleStream(kDesktopWidth, kDesktopHeight, 3));
  auto ready = std::make_shared<rfbserver::Gate>();
  auto go = std::make_shared<rfbserver::Gate>();
  support::TcpServer server(support::serverConfig(3, 8, kDesktopWidth, kDesktopHeight),
                            rfbserver::Dialect4Config(),
                            support::replayUpdates(stream, ready, go, "done"));
  options.port = server.port();
  options.allowUnencrypted = true;
  const double frameBytes = 4.0 * kDesktopWidth * kDesktopHeight;
  const double before = heapBytes();
  double connected = 0;
  {
    browser::Browser browser;
    nacl::InstanceOptions moduleOptions;
    ASSERT_TRUE(browser.loadModule([&] { return new nacl::ViewerModule(moduleOptions); }));
    host::HostPage page(browser, options, prompter, out);
    const PP_Instance instance = browser.createInstance(page);
    page.attach(instance);
    page.connect();
    pp::MainLoop& loop = browser.loop();
    ASSERT_TRUE(loop.runUntil([&] { return ready->isOpen() && page.state() >= 16; }, 20000))
        << out.str();
    go->open();
    // Every frame decoded, handed to the page and painted.
    EXPECT_TRUE(loop.runUntil([&] { return said("the server's clipboard"); }, 20000))
        << out.str();
    loop.runUntilIdle();
    EXPECT_GT(page.flushes(), 0u);
    EXPECT_EQ(page.lastSurface().size.width(), kDesktopWidth);
    connected = heapBytes() - before;
    page.disconnect();
    EXPECT_TRUE(loop.runUntil([&] { return page.finished(); }, 10000));
    page.stopPrompts();
    browser.destroyInstance(instance);
    browser.pumpUntilIdle();
  }
  // The session still ran, under the sanitizers too; only its heap is unknown.
  if (!measured) GTEST_SKIP() << support::kHeapNotMeasured;
  const double kConnectionBuffers = 1 << 20;
  RecordProperty("heap_per_frame", std::to_string(connected / frameBytes));
  EXPECT_LE(connected, 3 * frameBytes + kConnectionBuffers) << connected / frameBytes << " frames";
  const double pooled = static_cast<double>(pp::ImageBuffer::pooledCount()) * frameBytes;
  EXPECT_LE(heapBytes() - before, pooled + kConnectionBuffers)
      << (heapBytes() - before) / frameBytes << " frames, " << pooled / frameBytes << " pooled";
}

}  // namespace

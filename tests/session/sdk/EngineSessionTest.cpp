// The wrapper, the Viewer and the native frame buffer over the real engine:
// a 4.x session against the test server through the PIPE bearer, with the
// server's default security, drawn pixel-exact into the buffer and reported
// as one box; and a desktop the engine accepts but the buffer refuses, which
// ends that connection with 27 and allocates nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "RecordingDelegate.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/Image.h"
#include "rfbserver/RectEncoder.h"
#include "sdk/Viewer.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "support/bearers/PipeBearer.h"
#include "support/pixels/ServerColours.h"
#include "support/session/PipeServer.h"
#include "thread/Lock.h"

namespace {

using rfbserver::RectSpec;
using sdktest::RecordingDelegate;
using support::PipeServer;
namespace enc = rfbserver::encoding;
namespace step = rfbserver::step;

const QovPixelFormat kFormat = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
const rfb::PixelFormat kClientFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);

class EngineSessionTest : public ::testing::Test {
 protected:
  // Registers the pipe bearer, then hands the Viewer the test server's command string. The checks
  // use EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
  // void.
  std::shared_ptr<viewer::Viewer> start(PipeServer& server) {
    std::shared_ptr<viewer::Viewer> v = sdk.viewerCreate(buffer, &delegate);
    EXPECT_EQ(v->registerBearer(support::PipeBearer::kName, &support::PipeBearer::initialize),
              QovViewerErrorNone);
    EXPECT_EQ(v->processCommandString(server.commandString()), QovViewerErrorNone);
    return v;
  }

  viewer::ViewerSDK sdk;  // the engine's own initialise entry
  // The Viewer shares this buffer, so the test later reads the same memory the engine drew into.
  std::shared_ptr<viewer::ViewerNativeFrameBuffer> buffer =
      std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat);
  RecordingDelegate delegate;
};

TEST_F(EngineSessionTest, ASessionIsDrawnPixelExactAndReportedAsOneBox) {
  constexpr int kWidth = 64, kHeight = 48;
  const rfbserver::Image image = support::testDesktop(kWidth, kHeight);
  const rfbserver::PixelFormat serverFormat = rfbserver::PixelFormat::rgb888();
  const support::ServerColours colours(serverFormat);
  struct Placed {
    int32_t encoding;
    rfbserver::Rect rect;
  };
  // One rectangle per encoding, given as x, y, width, height. Raw spans x 8..28 and y 4..14,
  // Hextile x 30..64 and y 6..18, and ZRLE x 0..64 and y 20..48. Their bounding box is (0, 4, 64,
  // 48), which is the box expected below.
  const Placed placed[] = {{enc::kRaw, {8, 4, 20, 10}},
                           {enc::kHextile, {30, 6, 34, 12}},
                           {enc::kZRLE, {0, 20, 64, 28}}};
  step::Update update;
  for (const Placed& p : placed) update.rects.push_back(RectSpec::pixels(p.encoding, p.rect));
  rfbserver::ServerConfig config = support::serverConfig(4, 1, kWidth, kHeight);
  config.pixelFormat = serverFormat;
  // After the handshake the server sets the image, waits as step::AwaitMessage{3} specifies, then
  // sends the single three-rectangle update.
  PipeServer server(config, rfbserver::Dialect4Config(),
                    PipeServer::handshakeThen({step::SetImage{image}, step::AwaitMessage{3}, update}));
  std::shared_ptr<viewer::Viewer> v = start(server);
  // On timeout this ends the test and prints every line recorded so far.
  ASSERT_TRUE(delegate.waitForLine("box ")) << ::testing::PrintToString(delegate.lines());

  EXPECT_EQ(delegate.linesOf("desktopResize"), std::vector<std::string>({"desktopResize 64x48"}));
  EXPECT_EQ(delegate.linesOf("serverInit"),
            std::vector<std::string>({"serverInit 64x48 RFB test desktop 32"}));
  EXPECT_EQ(delegate.linesOf("box ").front(), "box (0, 4, 64, 48)")
      << "the update's rectangles only, not the clear after initialisation";
  {
    // Holding the read side keeps the engine from writing while the pixels are compared.
    thread::Lock lock(buffer->getReadLockable());
    ASSERT_EQ(buffer->getWidth(), 64u);
    ASSERT_EQ(buffer->getHeight(), 48u);
    for (const Placed& p : placed) {
      int wrong = 0;
      for (int y = p.rect.y; y < p.rect.y + p.rect.h; ++y)
        for (int x = p.rect.x; x < p.rect.x + p.rect.w; ++x) {
          uint32_t got;
          // Pixel (x, y) starts at byte y * stride + x * 4. With stride 256, pixel (8, 4) starts
          // at byte 1056. memcpy reads the four bytes without an aligned uint32_t access.
          std::memcpy(&got, buffer->getData() + y * buffer->getStride() + x * 4, 4);
          // Counts the pixels that differ from the image's pixel after it is converted to the
          // client format and colour map.
          wrong += got != colours.expected(image.at(x, y), kClientFormat, colours.clientMap());
        }
      EXPECT_EQ(wrong, 0) << "encoding " << p.encoding;
    }
  }
  v.reset();
  EXPECT_EQ(delegate.linesOf("error"), std::vector<std::string>({"error 11"}));
}

// At four bytes a pixel, 16384 x 16384 needs 1,073,741,824 bytes, a size FrameBufferTest shows the
// buffer refusing.
TEST_F(EngineSessionTest, ADesktopOverTheMemoryCapEndsTheConnectionAndAllocatesNothing) {
  PipeServer server(support::serverConfig(4, 1, 16384, 16384), rfbserver::Dialect4Config(),
                    PipeServer::handshakeThen());
  std::shared_ptr<viewer::Viewer> v = start(server);
  ASSERT_TRUE(delegate.waitForLine("error ")) << ::testing::PrintToString(delegate.lines());
  EXPECT_EQ(delegate.linesOf("error"), std::vector<std::string>({"error 27"}));
  EXPECT_TRUE(delegate.linesOf("serverInit").empty());
  EXPECT_TRUE(delegate.linesOf("desktopResize").empty());
  // The refused size leaves the never-resized buffer with size and width still 0.
  EXPECT_EQ(buffer->getSize(), 0u);
  EXPECT_EQ(buffer->getWidth(), 0u);
  v.reset();
  // Releasing the Viewer after the refusal records no further error line.
  EXPECT_EQ(delegate.linesOf("error").size(), 1u) << "no second end";
}

}  // namespace

// Whole sessions against the test server, drawn into the test
// application's frame buffer: every encoding in 3.8 and 4.1 from three
// server formats, pixel-exact in the application's own format; the first
// request preceded by SetEncodings and by a pixel format the application
// chose inside its server-init callback; and a desktop that shrinks and
// grows back keeping its picture. Each over the PIPE bearer and over
// loopback TCP through NACL_TCP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "support/pixels/PixelReference.h"
#include "support/pixels/ServerColours.h"
#include "support/session/BrowserLoop.h"
#include "support/session/ServerTransport.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

using support::BrowserLoop;
using support::ServerTransport;
using support::SessionServer;
using support::TestApplication;
using support::ViewerSession;
namespace enc = rfbserver::encoding;
namespace msg = qovviewersdk::ControlMessages;

// Builds a config for protocol 3.8 when major is 3 and 4.1 otherwise, at w by h pixels, then
// replaces its pixel format with pf, so one desktop can be served in any of the test's formats.
rfbserver::ServerConfig serverOf(int major, int w, int h, const rfbserver::PixelFormat& pf) {
  rfbserver::ServerConfig c = support::serverConfig(major, major == 3 ? 8 : 1, w, h);
  c.pixelFormat = pf;
  return c;
}

// Every server here uses a default Dialect4Config and runs the given script only after the
// handshake has finished.
std::unique_ptr<SessionServer> makeServer(ServerTransport t, const rfbserver::ServerConfig& config,
                                          const rfbserver::Script4& script) {
  return support::makeServer(t, config, rfbserver::Dialect4Config(),
                             SessionServer::handshakeThen(script));
}

// Decodes the pixel through the frame buffer's own format, so every comparison below is made in
// the application's format and not the server's.
uint32_t at(ViewerSession& s, int x, int y) {
  return pixref::readPixel(s.frameBuffer().format, s.frameBuffer().at(x, y));
}

// Runs one whole session for each transport, protocol major (3.8, then 4.1) and server format,
// drawing every encoding once and checking each pixel it covered.
TEST(SessionDrawingTest, EveryEncodingInEveryServerFormatOverPipeAndLoopback) {
  struct Format {
    const char* name;
    rfbserver::PixelFormat pf;
  };
  const Format formats[] = {{"colour map 8", rfbserver::PixelFormat::colourMap8()},
                            {"rgb565", rfbserver::PixelFormat::rgb565(false)},
                            {"rgba bytes", rfbserver::PixelFormat::rgbaBytes()}};
  struct Placed {
    int32_t encoding;
    rfbserver::Rect rect;
  };
  // Each encoding gets its own area, and no two areas share a pixel: the six 30 by 5 strips sit at
  // y 2, 7, 12, 17, 22 and 27, while JPEG spans x 2 to 25 and JRLE spans x 34 to 61. A wrong pixel
  // is therefore always blamed on a single encoding.
  const Placed placed[] = {
      {enc::kRaw, {20, 2, 30, 5}},      {enc::kRRE, {21, 7, 30, 5}},
      {enc::kHextile, {22, 12, 30, 5}}, {enc::kZlib, {23, 17, 30, 5}},
      {enc::kTRLE, {24, 22, 30, 5}},    {enc::kZRLE, {25, 27, 30, 5}},
      {enc::kJPEG, {2, 32, 24, 14}},    {enc::kJRLE, {34, 36, 28, 10}},
  };
  const rfbserver::Image image = support::testDesktop(64, 48);
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    for (int major : {3, 4}) {
      for (const Format& f : formats) {
        const std::string name = std::string(f.name) + " " + std::to_string(major) + ".x over " +
                                 support::nameOf(transport);
        // Derived from the server's format, this supplies the colour-map entries the server sends
        // and the colour each server pixel should become in the application's format.
        const support::ServerColours colours(f.pf);
        rfbserver::Script4 script = {rfbserver::step::SetImage{image}};
        // A colour-map server sends raw indices, so the map must reach the client before the
        // update. A true-colour format needs no map and skips this step.
        if (!f.pf.trueColour) script.push_back(rfbserver::step::ColourMap{0, colours.entries()});
        // The server holds the update until the client's first message of type 3
        // (FramebufferUpdateRequest) arrives.
        script.push_back(rfbserver::step::AwaitMessage{3});
        rfbserver::step::Update update;
        for (const Placed& p : placed)
          update.rects.push_back(rfbserver::RectSpec::pixels(p.encoding, p.rect));
        // Appended after the Raw strip, this copies the 8 by 2 block whose corner is at (20,2) to
        // (40,0). The check at the end compares those two corners.
        update.rects.push_back(rfbserver::RectSpec::copy({40, 0, 8, 2}, 20, 2));
        script.push_back(update);
        std::unique_ptr<SessionServer> server =
            makeServer(transport, serverOf(major, 64, 48, f.pf), script);
        ViewerSession session(ViewerSession::Options::sized(64, 48));
        browser.attach(session.viewer());
        // Type 1 is the None security type, so no authentication step sits between the handshake
        // and the update.
        session.setSecurityTypes({1});
        ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
        // One FrameBufferUpdateEnd callback means the whole update, copy included, has been drawn.
        ASSERT_TRUE(session.app().waitForCount(TestApplication::kFrameBufferUpdateEnd, 1)) << name;

        const rfb::PixelFormat out = session.frameBuffer().format;
        for (const Placed& p : placed) {
          int wrong = 0;
          for (int y = p.rect.y; y < p.rect.y + p.rect.h; y++)
            for (int x = p.rect.x; x < p.rect.x + p.rect.w; x++) {
              const uint32_t c = image.at(x, y);
              const uint32_t got = at(session, x, y);
              // JPEG is lossy, so its pixels only have to fall within 40 of the source colour.
              // Every other encoding must equal exactly the colour expected through the client's
              // colour map.
              wrong += p.encoding == enc::kJPEG
                           ? !support::ServerColours::near(c, out, got, 40)
                           : colours.expected(c, out, colours.clientMap()) != got;
            }
          EXPECT_EQ(0, wrong) << name << " encoding " << p.encoding;
        }
        EXPECT_EQ(at(session, 20, 2), at(session, 40, 0)) << name << ": the copy";
        // The update must not have drawn anything outside the 64 by 48 desktop.
        EXPECT_TRUE(session.frameBuffer().untouchedOutside(plat::Rect(0, 0, 64, 48))) << name;
      }
    }
  }
}

// The server's script only waits for the first request, so the test reads nothing but the order
// and contents of the client's opening messages.
TEST(SessionDrawingTest, SetEncodingsAndAFormatChosenInTheServerInitCallbackGoFirst) {
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    for (int major : {3, 4}) {
      SCOPED_TRACE(std::string(support::nameOf(transport)) + " " + std::to_string(major) + ".x");
      std::unique_ptr<SessionServer> server =
          makeServer(transport, serverOf(major, 64, 48, rfbserver::PixelFormat::rgb888()),
                     {rfbserver::step::AwaitMessage{3}});
      ViewerSession session(ViewerSession::Options::sized(64, 48));
      browser.attach(session.viewer());
      session.setSecurityTypes({1});
      // A 16-bit format. The bpp check against the server's log below proves the format chosen in
      // the callback is the one that was sent.
      static const QovPixelFormat kRgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
      // A SetPixelFormat dispatched from inside the server-init callback is queued, yet it must
      // still reach the server before SetEncodings and before the first request.
      session.app().setAction(TestApplication::kServerInit, [](QovViewer v) {
        msg::SetPixelFormat set(v, &kRgb565);  // queued: inside a callback
        v->dispatchControlMessage(set);
      });
      ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
      const rfbserver::MessageLog& log = server->log();
      ASSERT_TRUE(log.waitFor([](const rfbserver::ClientMessage& m) { return m.type == 3; },
                              std::chrono::seconds(10)));
      // Keeps only SetPixelFormat (0), SetEncodings (2) and FramebufferUpdateRequest (3), so the
      // order is checked among these three alone.
      std::vector<int> order;
      for (const rfbserver::ClientMessage& m : log.all())
        if (m.type == 0 || m.type == 2 || m.type == 3) order.push_back(m.type);
      ASSERT_GE(order.size(), 3u);
      EXPECT_EQ(0, order[0]) << "SetPixelFormat first";
      EXPECT_EQ(2, order[1]) << "then SetEncodings";
      EXPECT_EQ(3, order[2]) << "then the first request";
      const std::vector<rfbserver::ClientMessage> encodings = log.ofType(2);
      ASSERT_FALSE(encodings.empty());
      // Encoding 21 must lead the SetEncodings list.
      EXPECT_EQ(21, encodings[0].encodings.at(0)) << "the preferred encoding first";
      EXPECT_EQ(16, log.ofType(0).at(0).pixelFormat.bpp);
      // The first request must be non-incremental, asking for the whole desktop.
      EXPECT_FALSE(log.ofType(3).at(0).incremental);
    }
  }
}

TEST(SessionDrawingTest, ADesktopThatShrinksAndGrowsBackKeepsItsPicture) {
  const rfbserver::Image image = support::testDesktop(800, 600);
  auto update = [](rfbserver::RectSpec rect) {
    rfbserver::step::Update u;
    u.rects.push_back(rect);
    return u;
  };
  // A full Raw picture, a shrink to 640x480, a grow back to 800x600, then 800x600 again. That
  // makes four updates, and the last one is no change at all.
  rfbserver::Script4 script = {rfbserver::step::SetImage{image},
                               rfbserver::step::AwaitMessage{3},
                               update(rfbserver::RectSpec::pixels(enc::kRaw, {0, 0, 800, 600})),
                               update(rfbserver::RectSpec::desktopSize(640, 480)),
                               update(rfbserver::RectSpec::desktopSize(800, 600)),
                               update(rfbserver::RectSpec::desktopSize(800, 600))};
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    std::unique_ptr<SessionServer> server =
        makeServer(transport, serverOf(3, 800, 600, rfbserver::PixelFormat::rgb888()), script);
    ViewerSession session(ViewerSession::Options::sized(800, 600));
    browser.attach(session.viewer());
    session.setSecurityTypes({1});
    ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
    // Waits for four FrameBufferUpdateEnd callbacks, one for each update in the script.
    ASSERT_TRUE(session.app().waitForCount(TestApplication::kFrameBufferUpdateEnd, 4));
    // Only two resize callbacks are allowed, because the repeated 800x600 changes nothing.
    EXPECT_EQ(std::vector<std::string>({"desktopResize 640x480", "desktopResize 800x600"}),
              session.app().lines(TestApplication::kDesktopResize))
        << "desktopResize on a change only";
    const rfb::PixelFormat& out = session.frameBuffer().format;
    // The region lost in the shrink is expected back as opaque black, expressed in the
    // application's format.
    const uint32_t black = pixref::pixelOf(out, nullptr, rfb::ColourWithAlpha(0, 0, 0, 255));
    int wrong = 0;
    for (int y = 0; y < 600; y++)
      for (int x = 0; x < 800; x++) {
        const uint32_t c = image.at(x, y);
        const uint32_t picture =
            pixref::pixelOf(out, nullptr,
                            rfb::ColourWithAlpha(rfbserver::redOf(c), rfbserver::greenOf(c),
                                                 rfbserver::blueOf(c), 255));
        const uint32_t got = at(session, x, y);
        // For example, (100,100) must still hold the picture, while (700,100) lies outside 640x480
        // and must be black.
        if (got != (x < 640 && y < 480 ? picture : black)) wrong++;
      }
    EXPECT_EQ(0, wrong);
  }
}

}  // namespace

// The client's handshake and first framebuffer update against the
// independent RFB test server over a loopback socket, in 3.3, 3.7, 3.8 and
// 4.1 with security None: the server must see the version and ClientInit it
// expects, and the client must end up with the server's pixels in the pixel
// format it asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rdr/InStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/CSecurity.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ServerSession4.h"
#include "support/net/SocketStreams.h"
#include "support/rfb/DecoderHarness.h"

namespace {

// Security type None as far as the connection is concerned: nothing to
// exchange.
class NoSecurity : public rfb::CSecurity {
 public:
  // Passes 1 as the type this handler answers for, the same number createSecurity checks and the
  // client offers; processMsg returning true at once means nothing is exchanged.
  NoSecurity() : rfb::CSecurity(1) {}
  bool processMsg(rfb::CConnection*) override { return true; }
};

// Asks for its own pixel format and Raw, then the whole frame, once
// ServerInit is in; draws into a frame of that format.
class InteropConnection : public rfb::CConnection {
 public:
  explicit InteropConnection(const rfb::PixelFormat& wanted) : wanted_(wanted) {}

  rfb::CSecurity* createSecurity(int secType) override {
    EXPECT_EQ(secType, 1);
    return new NoSecurity;
  }
  // The base runs first so cp.fbWidth and cp.fbHeight hold ServerInit's size (150x70 here) before
  // the frame is made. The format is set locally before the writer sends SetPixelFormat,
  // SetEncodings with Raw only, and a request for the whole frame, so decoding and the frame both
  // use wanted_.
  void serverInit() override {
    rfb::CConnection::serverInit();
    setPixelFormat(wanted_);
    frame.reset(new support::FrameRenderer(wanted_, cp.fbWidth, cp.fbHeight));
    rfb::CMsgWriter* writer = getWriter();
    writer->writeSetPixelFormat(wanted_);
    const int raw[] = {rfb::encodingRaw};
    writer->writeSetEncodings(1, raw);
    writer->writeFramebufferUpdateRequest(plat::Rect(0, 0, cp.fbWidth, cp.fbHeight), false, false);
  }
  // The test's loop stops once this counter is nonzero, so exactly one update is expected to
  // finish.
  void framebufferUpdateEnd() override { updates++; }
  void fillRect(const plat::Rect& r, uint32_t pixel) override { frame->fillRect(r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override { frame->imageRect(r, pixels); }
  void copyRect(const plat::Rect& r, int srcX, int srcY) override {
    frame->copyRect(r, srcX, srcY);
  }

  std::unique_ptr<support::FrameRenderer> frame;
  int updates = 0;

 private:
  const rfb::PixelFormat wanted_;
};

// Gives each pixel a value the client can check; every channel is masked into 0..255. For x=40,
// y=60: red 280&255=24, green 300&255=44, blue 40+180=220.
uint32_t pattern(int x, int y) {
  return rfbserver::rgb((x * 7) & 255, (y * 5) & 255, (x + 3 * y) & 255);
}

// Shared between the server thread and the test thread and read or written only under mutex; the
// -1 defaults show that the server never reached its handshake record.
struct ServerView {
  std::mutex mutex;
  int clientMajor = -1, clientMinor = -1;
  bool handshakeDone = false;
  std::string error;
};

class InteropTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(InteropTest, HandshakeAndFirstUpdate) {
  const int major = GetParam().first, minor = GetParam().second;
  rfbserver::ServerConfig config;
  config.versionMajor = major;
  config.versionMinor = minor;
  config.width = 150;
  config.height = 70;
  config.name = "interop";
  const rfbserver::Dialect4Config dialect;

  ServerView view;
  rfbserver::Listener listener(0);
  std::thread server([&] {
    listener.serve([&](int fd) {
      rfbserver::FdTransport transport(fd, false);
      rfbserver::ServerSession4 session(config, dialect, &transport, &transport);
      try {
        const rfbserver::HandshakeOutcome outcome = session.handshake();
        {
          std::lock_guard<std::mutex> lock(view.mutex);
          view.clientMajor = session.handshakeRecord().clientMajor;
          view.clientMinor = session.handshakeRecord().clientMinor;
          view.handshakeDone = outcome == rfbserver::HandshakeOutcome::Ready;
        }
        // On any outcome but Ready, no pixels are served and the test fails on handshakeDone.
        if (outcome != rfbserver::HandshakeOutcome::Ready) return;
        rfbserver::Image& fb = session.framebuffer();
        for (int y = 0; y < fb.height(); y++)
          for (int x = 0; x < fb.width(); x++) fb.set(x, y, pattern(x, y));
        session.serveLive([](rfbserver::Image&) { return false; });
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(view.mutex);
        view.error = e.what();
      }
    });
  });

  // Blue in the low byte's place swapped with red: not the server's own
  // layout, so the pixels show that SetPixelFormat was taken.
  const rfb::PixelFormat wanted(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  InteropConnection conn(wanted);
  std::string clientError;
  {
    // The client connects to whatever port the listener reports, so the listener must be up before
    // this.
    const int fd = support::connectLoopback(listener.port());
    support::SocketInStream in(fd);
    support::SocketOutStream out(fd);
    conn.setStreams(&in, &out);
    conn.addSecurityType(1);
    conn.initialiseProtocol();
    // Bounds the wait so that a stalled server fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    try {
      while (conn.updates == 0 && std::chrono::steady_clock::now() < deadline) {
        // Waits for readable data, then the inner loop calls processMsg until it returns false,
        // and the outer loop waits again.
        support::waitReadable(fd, 100);
        while (conn.processMsg()) {
        }
      }
      conn.close("done");
    } catch (const plat::Exception& e) {
      clientError = e.what();
    }
    close(fd);
  }
  // The thread is joined only after the listener is stopped.
  listener.stop();
  server.join();

  EXPECT_EQ(clientError, "");
  {
    std::lock_guard<std::mutex> lock(view.mutex);
    EXPECT_EQ(view.error, "");
    EXPECT_TRUE(view.handshakeDone);
    // In 3.x the client echoes the server's minor version; against 4.x it answers 1. A 3.7 server
    // expects 7, a 4.1 server expects 1.
    const int expectedMinor = major == 3 ? minor : 1;
    EXPECT_EQ(view.clientMajor, major);
    EXPECT_EQ(view.clientMinor, expectedMinor);
  }
  EXPECT_EQ(conn.cp.versionMajor, major);
  EXPECT_EQ(conn.cp.desktopName, "interop");
  ASSERT_EQ(conn.updates, 1);
  ASSERT_NE(conn.frame, nullptr);
  ASSERT_EQ(conn.cp.fbWidth, 150);
  ASSERT_EQ(conn.cp.fbHeight, 70);
  int wrong = 0;
  for (int y = 0; y < 70; y++) {
    for (int x = 0; x < 150; x++) {
      const uint32_t c = pattern(x, y);
      // With shifts 0, 8 and 16, red is the low byte, so the server's pixel for x=40, y=60 should
      // arrive as 0xDC2C18 (blue 220, green 44, red 24).
      const uint32_t expected =
          rfbserver::redOf(c) | rfbserver::greenOf(c) << 8 | rfbserver::blueOf(c) << 16;
      // Every wrong pixel is counted, but only the first five are reported.
      if (conn.frame->pixel(x, y) != expected && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << conn.frame->pixel(x, y)
                      << " instead of " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, InteropTest,
                         ::testing::Values(std::make_pair(3, 3), std::make_pair(3, 7),
                                           std::make_pair(3, 8), std::make_pair(4, 1)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           // Parameter names may hold only letters, digits and underscores, so 3.8
                           // becomes V3_8.
                           return "V" + std::to_string(info.param.first) + "_" +
                                  std::to_string(info.param.second);
                         });

}  // namespace

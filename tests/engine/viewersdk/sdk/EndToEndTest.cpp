// Whole sessions through the function table alone, against the RFB test
// server over the PIPE bearer (the server on its own thread as the pipe's
// peer) and over NACL_TCP on loopback: handshakes of every version and
// security type answered through the table, updates pixel-exact in the
// application's frame buffer, input and parameter changes seen on the wire,
// properties, and the end of a session by reset.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TableSession.h"
#include "rfbserver/Image.h"
#include "rfbserver/Listener.h"
#include "rfbserver/RectEncoder.h"
#include "support/session/PipeServer.h"
#include "support/session/TcpServer.h"
#include "support/session/TestKeys.h"

namespace {

using rfbserver::RectSpec;
using support::PipeServer;
using support::TcpServer;
using support::TestApplication;
using tablesession::TableSession;
namespace enc = rfbserver::encoding;
namespace step = rfbserver::step;

// The server's desktop size and the size sized() gives the session's frame buffer, so one
// full-screen rectangle covers every pixel that expectPattern checks.
constexpr int kWidth = 96;
constexpr int kHeight = 64;
// RFB client message type 3 is the frame buffer update request; the scripts wait for one before
// they send an update.
constexpr int kUpdateRequest = 3;

// The same image is built for the server and again by expectPattern, so the two agree without
// sharing state. Every channel mixes the coordinates, so a shifted pixel or a swapped channel
// shows. For example, at (1,0) red is 37, green is 5 and blue is 0.
rfbserver::Image pattern(int width, int height) {
  rfbserver::Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, rfbserver::rgb((x * 37 + y * 11) & 255, ((x * 5) & 255) ^ y, (y * 29) & 255));
  // Flat areas too, so the run-length encodings use their runs.
  image.fill(rfbserver::Rect{8, 8, 40, 20}, rfbserver::rgb(200, 30, 90));
  return image;
}

// The password and user name are what the server checks for the password and user/password
// security types.
rfbserver::ServerConfig serverConfig(int major, int minor) {
  rfbserver::ServerConfig config = support::serverConfig(major, minor, kWidth, kHeight);
  config.password = rfbserver::Secret("secret");
  config.userName = "user";
  return config;
}

// The RA2 identity and passphrase serve the RA2 family of types. The announced "Device" extension
// is the one whose message the input test counts.
rfbserver::Dialect4Config dialect() {
  rfbserver::Dialect4Config d;
  d.ra2.identity = support::serverIdentity();
  d.ra2.passphrase = rfbserver::Secret("open sesame");
  d.announce.push_back("Device");
  return d;
}

// Sends the pattern in `encoding` once the client asks, then serves on.
rfbserver::Script4 oneUpdate(int32_t encoding) {
  // The update goes out only after a request arrives, so a test must call RequestFrameBufferUpdate
  // before waitUpdates(1) can succeed.
  return {step::SetImage{pattern(kWidth, kHeight)}, step::AwaitMessage{kUpdateRequest},
          step::Update{{RectSpec::pixels(encoding, rfbserver::Rect{0, 0, kWidth, kHeight})}, {}}};
}

// The expected image is rebuilt and masked to 24 bits, so any top byte the server image keeps is
// ignored.
void expectPattern(TableSession& session) {
  const rfbserver::Image expected = pattern(kWidth, kHeight);
  // Every mismatch is counted, but the short-circuit in the test increments only on a mismatch and
  // only the first three are reported. The final check still fails for a fourth or later bad
  // pixel.
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (session.pixel(x, y) != (expected.at(x, y) & 0xFFFFFF) && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << session.pixel(x, y)
                      << ", expected " << (expected.at(x, y) & 0xFFFFFF);
  EXPECT_EQ(wrong, 0);
}

TableSession::Options sized() {
  return TableSession::Options::sized(kWidth, kHeight);
}

struct Handshake {
  const char* name;
  int major, minor;
  rfbserver::SecurityOffer offer;
  int expectMajor, expectMinor;
};

class Handshakes : public ::testing::TestWithParam<Handshake> {};

// Connect, serverInit, 0xF000, the negotiated properties, an update
// pixel-exact, then Reset ends the session with 11.
TEST_P(Handshakes, ConnectThroughTheTableAndResetEndsWithReset) {
  const Handshake& h = GetParam();
  rfbserver::ServerConfig config = serverConfig(h.major, h.minor);
  // Only one type is offered, and setSecurityTypes below restricts the client to that same type,
  // so the handshake can only settle on it.
  config.security = {h.offer};
  PipeServer server(config, dialect(), PipeServer::handshakeThen(oneUpdate(enc::kZRLE)));
  TableSession::Options options = sized();
  TableSession session(options);
  ASSERT_TRUE(session.set("AuthenticateServer", "1"));
  ASSERT_TRUE(session.set("PreferredEncoding", "ZRLE"));
  ASSERT_EQ(session.setSecurityTypes({h.offer.type}), QovViewerErrorNone);
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  // On failure the session's error is printed, which names the step that ended the handshake.
  ASSERT_TRUE(session.waitEstablished()) << session.error();
  EXPECT_EQ(session.app().count(TestApplication::kServerInit), 1u);
  EXPECT_EQ(session.property(QovViewerPropertyProtocolMajorVersion), h.expectMajor);
  EXPECT_EQ(session.property(QovViewerPropertyProtocolMinorVersion), h.expectMinor);
  EXPECT_EQ(session.property(QovViewerPropertySecurityType), h.offer.type);
  EXPECT_EQ(session.property(QovViewerPropertyDesktopWidth), kWidth);
  EXPECT_EQ(session.propertyString(QovViewerPropertyDesktopName), "RFB test desktop");
  // The questions each type asks, answered through entries 38, 39 and 45.
  const int type = h.offer.type;
  // Per the cases below, types 2, 5, 6, 129 and 130 ask the application for credentials, while 13
  // and 14 ask it to validate a password instead.
  const bool askedCredentials = type == 2 || type == 5 || type == 6 || type == 129 || type == 130;
  EXPECT_EQ(session.app().count(TestApplication::kCredentials), askedCredentials ? 1u : 0u);
  EXPECT_EQ(session.app().count(TestApplication::kValidatePassword),
            type == 13 || type == 14 ? 1u : 0u);
  // Every type except None and Password also asks the application to verify the server's identity
  // and exposes a server signature.
  if (h.offer.type != 1 && h.offer.type != 2) {
    EXPECT_EQ(session.app().count(TestApplication::kVerifyServerIdentity), 1u);
    EXPECT_NE(session.propertyString(QovViewerPropertyServerSignature), "(null)");
  }
  // A null list with count 0 asks for the whole desktop, which releases the script's single
  // update.
  session.sdk().QovViewerRequestFrameBufferUpdate(session.handle(), nullptr, 0);
  ASSERT_TRUE(session.waitUpdates(1));
  expectPattern(session);
  EXPECT_EQ(session.property(QovViewerPropertyLastEncoding), enc::kZRLE);
  // Readable through the table; the test clock stands still, so no estimate.
  EXPECT_EQ(session.property(QovViewerPropertyLineSpeed), 0);
  // After the reset the session ends with the Reset error, reports no connection, and the server
  // thread finishes its script.
  session.sdk().QovViewerReset(session.handle());
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorReset);
  EXPECT_EQ(session.property(QovViewerPropertyNoConnection), 1);
  EXPECT_TRUE(server.join());
}

const rfbserver::SecurityOffer kNone{1, rfbserver::AuthKind::None};
const rfbserver::SecurityOffer kPassword{2, rfbserver::AuthKind::Password};
// Builds a user/password offer under the given RA2 type number; 13 and 14 are built with
// AuthKind::None on the server side.
rfbserver::SecurityOffer ra2(uint8_t type) {
  return {type, rfbserver::AuthKind::UserPassword};
}

// The names come from the parameter, so a failing case reads, for example, Handshakes/v41RA2_256.
INSTANTIATE_TEST_SUITE_P(
    EveryVersionAndSecurityType, Handshakes,
    ::testing::Values(
        Handshake{"v33None", 3, 3, kNone, 3, 3}, Handshake{"v37Password", 3, 7, kPassword, 3, 7},
        Handshake{"v38None", 3, 8, kNone, 3, 8}, Handshake{"v38Password", 3, 8, kPassword, 3, 8},
        Handshake{"v41None", 4, 1, kNone, 4, 1}, Handshake{"v41Password", 4, 1, kPassword, 4, 1},
        Handshake{"v41RA2", 4, 1, ra2(5), 4, 1}, Handshake{"v41RA2ne", 4, 1, ra2(6), 4, 1},
        Handshake{"v41RA2_256", 4, 1, ra2(129), 4, 1},
        Handshake{"v41RA2ne_256", 4, 1, ra2(130), 4, 1},
        Handshake{"v41RA2Rev", 4, 1, {13, rfbserver::AuthKind::None}, 4, 1},
        Handshake{"v41RA2Revne", 4, 1, {14, rfbserver::AuthKind::None}, 4, 1}),
    [](const ::testing::TestParamInfo<Handshake>& info) { return std::string(info.param.name); });

struct Encoded {
  const char* name;
  int32_t encoding;
  int major, minor;
};

class Updates : public ::testing::TestWithParam<Encoded> {};

// No preferred encoding is set here, yet the server sends the given encoding and the test expects
// it decoded exactly and reported as the last encoding.
TEST_P(Updates, ArrivePixelExactInTheApplicationFrameBuffer) {
  const Encoded& e = GetParam();
  PipeServer server(serverConfig(e.major, e.minor), dialect(),
                    PipeServer::handshakeThen(oneUpdate(e.encoding)));
  TableSession session(sized());
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  session.sdk().QovViewerRequestFrameBufferUpdate(session.handle(), nullptr, 0);
  ASSERT_TRUE(session.waitUpdates(1));
  expectPattern(session);
  EXPECT_EQ(session.property(QovViewerPropertyLastEncoding), e.encoding);
}

INSTANTIATE_TEST_SUITE_P(
    EveryEncodingInBothDialects, Updates,
    ::testing::Values(Encoded{"Raw38", enc::kRaw, 3, 8}, Encoded{"RRE38", enc::kRRE, 3, 8},
                      Encoded{"Hextile38", enc::kHextile, 3, 8},
                      Encoded{"Zlib38", enc::kZlib, 3, 8}, Encoded{"TRLE38", enc::kTRLE, 3, 8},
                      Encoded{"ZRLE38", enc::kZRLE, 3, 8}, Encoded{"Raw41", enc::kRaw, 4, 1},
                      Encoded{"Hextile41", enc::kHextile, 4, 1},
                      Encoded{"TRLE41", enc::kTRLE, 4, 1}, Encoded{"ZRLE41", enc::kZRLE, 4, 1}),
    [](const ::testing::TestParamInfo<Encoded>& info) { return std::string(info.param.name); });

TEST(EndToEndTcp, LoopbackSessionsIn38And41) {
  for (int major : {3, 4}) {
    SCOPED_TRACE(major);
    // Version 3 pairs with minor 8 and version 4 with minor 1.
    const int minor = major == 3 ? 8 : 1;
    // The handler returns at once when the handshake does not reach Ready; otherwise it runs the
    // one-update script and then drains.
    TcpServer server(serverConfig(major, minor), dialect(), [](rfbserver::ServerSession4& s) {
      if (s.handshake() != rfbserver::HandshakeOutcome::Ready) return;
      s.run(oneUpdate(enc::kZRLE));
      s.drain();
    });
    TableSession::Options options = sized();
    // Makes the session use the NACL_TCP bearer on loopback instead of the pipe.
    options.tcp = true;
    TableSession session(options);
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEstablished()) << session.error();
    EXPECT_EQ(session.property(QovViewerPropertyProtocolMajorVersion), major);
    session.sdk().QovViewerRequestFrameBufferUpdate(session.handle(), nullptr, 0);
    ASSERT_TRUE(session.waitUpdates(1));
    expectPattern(session);
    session.sdk().QovViewerReset(session.handle());
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), QovViewerErrorReset);
  }
}

TEST(EndToEndTcp, RefusedPortEndsWithConnectionRefused) {
  int port;
  {
    // Port 0 lets the system pick a free port. The listener closes at the end of the block, so a
    // connection to that port is refused.
    rfbserver::Listener closed(0);
    port = closed.port();
  }
  // Default options are enough, since no session is ever established.
  TableSession::Options options;
  options.tcp = true;
  TableSession session(options);
  ASSERT_EQ(session.start(support::naclTcpCommandString("127.0.0.1", port)), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorConnectionRefused);
}

// Input and parameter changes while connected reach the server in order.
TEST(EndToEnd, InputAndParametersChangedWhileConnectedAreSeenOnTheWire) {
  for (int major : {3, 4}) {
    SCOPED_TRACE(major);
    // Answers every update request while the test runs: a 3.x client
    // changes its format only between updates, so a request left
    // unanswered would hold the change back for ever.
    rfbserver::Script4 script;
    // The script answers 2000 requests, enough to cover every request the client makes while the
    // test runs.
    for (int i = 0; i < 2000; ++i) {
      script.push_back(step::AwaitMessage{kUpdateRequest});
      script.push_back(
          step::Update{{RectSpec::pixels(enc::kRaw, rfbserver::Rect{0, 0, kWidth, kHeight})}, {}});
    }
    PipeServer server(serverConfig(major, major == 3 ? 8 : 1), dialect(),
                      PipeServer::handshakeThen(script));
    TableSession session(sized());
    // MaxCutText 3 limits the clipboard text to three characters. "A\xC3\xA9BC" (5 bytes)
    // therefore goes out as A, é, B, as the expected list shows.
    ASSERT_TRUE(session.set("KeyDownDelay", "0"));
    ASSERT_TRUE(session.set("MaxCutText", "3"));
    ASSERT_TRUE(session.set("PointerRateLimit", "0"));
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEstablished());
    const QovViewerSDK& sdk = session.sdk();
    QovViewer v = session.handle();
    sdk.QovViewerSendKeyEvent(v, 1, 0x61);
    sdk.QovViewerSendKeyEvent(v, 0, 0x61);
    sdk.QovViewerSendPointerEvent(v, 1, 10, 20);
    sdk.QovViewerSendPointerEvent(v, 0, 10, 20);
    sdk.QovViewerSendClientCutText(v,
                                   "A\xC3\xA9"
                                   "BC",
                                   5);
    // The device key goes out only in 4.x, as an extension message; it is checked at the end
    // against the announced "Device" extension.
    if (major == 4) sdk.QovViewerSendDeviceKeyEvent(v, 3, 17, 1);
    // Format and encodings change with the next update request.
    const QovPixelFormat rgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
    // The format and encoding changes take effect only with the request sent next, per the comment
    // above.
    ASSERT_EQ(sdk.QovViewerSetPixelFormat(v, &rgb565), QovViewerErrorNone);
    ASSERT_TRUE(session.set("PreferredEncoding", "TRLE"));
    sdk.QovViewerRequestFrameBufferUpdate(v, nullptr, 0);
    // Type 2 is RFB's SetEncodings; it matches once TRLE heads the list.
    auto changed = [](const rfbserver::ClientMessage& m) {
      return m.type == 2 && !m.encodings.empty() && m.encodings.front() == enc::kTRLE;
    };
    // Type 0 is RFB's SetPixelFormat; it matches once the 16-bit format is sent.
    auto sixteen = [](const rfbserver::ClientMessage& m) {
      return m.type == 0 && m.pixelFormat.bpp == 16;
    };
    // Each wanted message is awaited in turn, for up to ten seconds. The 4.x log holds a common
    // part, which the same predicate tests.
    for (auto wanted : {std::function<bool(const rfbserver::ClientMessage&)>(changed),
                        std::function<bool(const rfbserver::ClientMessage&)>(sixteen)}) {
      if (major == 3) {
        EXPECT_TRUE(server.log().waitFor(wanted, std::chrono::seconds(10)));
      } else {
        EXPECT_TRUE(server.log4().waitFor(
            [&](const rfbserver::ClientMessage4& m) { return wanted(m.common); },
            std::chrono::seconds(10)));
      }
    }
    // The reset closes the session so the server thread can finish and its full log can be read.
    sdk.QovViewerReset(v);
    ASSERT_TRUE(session.waitEnded());
    ASSERT_TRUE(server.join());
    std::vector<std::string> seen;
    bool sawFormat = false, sawEncodings = false;
    // Types 4, 5 and 6 are the RFB key, pointer and clipboard messages; every other message is
    // ignored apart from the two flags.
    for (const rfbserver::ClientMessage& m :
         tablesession::commonMessages(server.session(), server.log())) {
      if (m.type == 4)
        seen.push_back("key " + std::to_string(m.down) + " " + std::to_string(m.key));
      if (m.type == 5)
        seen.push_back("pointer " + std::to_string(m.buttonMask) + " " + std::to_string(m.x) + "," +
                       std::to_string(m.y));
      if (m.type == 6) seen.push_back("cut " + m.text);
      sawFormat = sawFormat || sixteen(m);
      sawEncodings = sawEncodings || changed(m);
    }
    // The format and the encodings go out at update boundaries, in either
    // order.
    EXPECT_TRUE(sawFormat);
    EXPECT_TRUE(sawEncodings);
    // Clipboard text is Latin-1 in 3.x, UTF-8 in 4.x; three characters.
    const std::vector<std::string> expected = {"key 1 97", "key 0 97", "pointer 1 10,20",
                                               "pointer 0 10,20",
                                               major == 3 ? "cut A\xE9"
                                                            "B"
                                                          : "cut A\xC3\xA9"
                                                            "B"};
    EXPECT_EQ(seen, expected);
    if (major == 4) {
      // Exactly one Device extension message is expected: the one from SendDeviceKeyEvent.
      const std::vector<rfbserver::ClientMessage4> device =
          server.session().log4().extensionMessages("Device");
      EXPECT_EQ(device.size(), 1u);
    }
  }
}

}  // namespace

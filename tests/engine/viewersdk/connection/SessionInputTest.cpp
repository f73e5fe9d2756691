// The application's input in whole sessions over the PIPE bearer and over
// loopback TCP, as the test server receives it: keys under the key-down
// delay (the session's clock moved, never slept on), the pointer against
// the desktop, clipboard text, device keys and the device's pointer
// settings, server-side scaling before and after the server enables it, a
// refused touch event, and the integer and text properties before, during
// and after a session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/session/BrowserLoop.h"
#include "support/session/ServerTransport.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

using support::ServerTransport;
using support::SessionServer;
using support::TestApplication;
using support::ViewerSession;
namespace msg = qovviewersdk::ControlMessages;

const std::chrono::seconds kWait(10);

template <typename Message>
void post(Message& m) {
  m.viewer->dispatchControlMessage(m);
}

// One 4.1 server with a 64x48 desktop over the transport under test, and a
// viewer sized to it that offers security type None.
class SessionInputTest : public ::testing::TestWithParam<ServerTransport> {
 protected:
  SessionInputTest() : session_(ViewerSession::Options::sized(64, 48)) {
    browser_.attach(session_.viewer());
    session_.setSecurityTypes({1});
  }

  // Makes the server; the session starts with start().
  void serve(rfbserver::Dialect4Config dialect = {}, rfbserver::Script4 script = {}) {
    server_ = support::makeServer(GetParam(), support::serverConfig(4, 1, 64, 48),
                                  std::move(dialect), SessionServer::handshakeThen(script));
  }
  ::testing::AssertionResult start() {
    if (session_.start(server_->commandString()) != QovViewerErrorNone)
      return ::testing::AssertionFailure() << "refused";
    if (!session_.waitEstablished()) return ::testing::AssertionFailure() << "not established";
    return ::testing::AssertionSuccess();
  }
  QovViewerImplBase* viewer() { return &session_.viewer(); }

  support::BrowserLoop browser_;
  std::unique_ptr<SessionServer> server_;
  ViewerSession session_;
};

TEST_P(SessionInputTest, KeysPointerAndClipboardReachTheServer) {
  serve();
  ASSERT_TRUE(start());
  QovViewerImplBase* v = viewer();
  const rfbserver::MessageLog& log = server_->log();

  msg::SendKeyEvent aDown(v, true, 'a'), aUp(v, false, 'a'), bDown(v, true, 'b');
  post(aDown);
  post(aUp);
  ASSERT_TRUE(
      log.waitFor([](const rfbserver::ClientMessage& m) { return m.type == 4 && !m.down; }, kWait));
  post(bDown);
  session_.clock().advanceMs(374);
  session_.clock().advanceMs(1);
  ASSERT_TRUE(log.waitFor(
      [](const rfbserver::ClientMessage& m) { return m.type == 4 && m.key == 'b'; }, kWait))
      << "the held press leaves when the delay runs out";
  std::vector<std::string> keys;
  for (const rfbserver::ClientMessage& m : log.ofType(4))
    keys.push_back(std::string(1, char(m.key)) + (m.down ? " down" : " up"));
  EXPECT_EQ(std::vector<std::string>({"a down", "a up", "b down"}), keys);

  msg::SendPointerEvent outside(v, 1, 100, 10), inside(v, 1, 5, 6), released(v, 0, 300, 300);
  post(outside);
  post(inside);
  post(released);
  ASSERT_TRUE(log.waitFor(
      [](const rfbserver::ClientMessage& m) { return m.type == 5 && m.buttonMask == 0; }, kWait));
  const std::vector<rfbserver::ClientMessage> pointer = log.ofType(5);
  ASSERT_EQ(2u, pointer.size()) << "the press outside is dropped";
  EXPECT_EQ(5, pointer[0].x);
  EXPECT_EQ(6, pointer[0].y);
  EXPECT_EQ(63, pointer[1].x) << "the release is clamped to the edge";
  EXPECT_EQ(47, pointer[1].y);

  msg::SendClientCutText cut(v, "clipboard", 9, 9);
  post(cut);
  ASSERT_TRUE(log.waitFor([](const rfbserver::ClientMessage& m) { return m.type == 6; }, kWait));
  EXPECT_EQ("clipboard", log.ofType(6).at(0).text);
}

// The server's "Device" setting message.
rfbserver::step4::ExtensionMessage deviceSetting(uint32_t id, uint32_t value) {
  std::vector<uint8_t> payload = {4};
  for (uint32_t v : {id, value})
    for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(uint8_t(v >> shift));
  return rfbserver::step4::ExtensionMessage{"Device", payload};
}

std::string pointerLine(const rfbserver::ClientMessage& m) {
  return std::to_string(m.x) + "," + std::to_string(m.y) + " mask " + std::to_string(m.buttonMask);
}

// The "Device" extension in a whole session: device keys with the repeated
// press suppressed, then what the device's settings do to the pointer:
// pointer mode 1, the touch press (setting 4), a rate limit. A key press
// cues the server's next settings, and their Sync answer shows they took
// effect before the pointer moves.
TEST_P(SessionInputTest, DeviceKeysAndTheDevicesPointerSettings) {
  rfbserver::Dialect4Config dialect;
  dialect.announce.push_back("Device");
  const rfbserver::step::AwaitMessage cue{4};
  serve(dialect, {cue, deviceSetting(1, 1), rfbserver::step4::Ping{1},  //
                  cue, deviceSetting(1, 2), deviceSetting(4, 1), rfbserver::step4::Ping{2}, cue,
                  deviceSetting(4, 0), deviceSetting(2, 50), rfbserver::step4::Ping{3}});
  ASSERT_TRUE(session_.set("KeyDownDelay", "0"));
  ASSERT_TRUE(start());
  QovViewerImplBase* v = viewer();
  const rfbserver::MessageLog& log = server_->log();
  const rfbserver::ClientMessage4Log& log4 = server_->log4();
  auto pointer = [v](int mask, int x, int y) {
    msg::SendPointerEvent m(v, mask, uint16_t(x), uint16_t(y));
    post(m);
  };
  // Cues the next settings and waits for the client's answer to them.
  uint32_t phase = 0;
  auto settle = [&] {
    msg::SendKeyEvent key(v, true, 'a' + phase);
    post(key);
    const uint32_t id = ++phase;
    return log4.waitFor(
        [id](const rfbserver::ClientMessage4& m) {
          return m.type == 20 && m.ack && m.syncId == id;
        },
        kWait);
  };
  auto sent = [&log](const std::string& line) {
    return log.waitFor(
        [line](const rfbserver::ClientMessage& m) { return m.type == 5 && pointerLine(m) == line; },
        kWait);
  };

  for (bool down : {true, true, false}) {
    msg::SendDeviceKeyEvent key(v, 3, 7, down);
    post(key);
  }
  ASSERT_TRUE(settle());
  const std::vector<rfbserver::ClientMessage4> device = log4.extensionMessages("Device");
  ASSERT_EQ(2u, device.size()) << "the press and the release; the repeated press is suppressed";
  EXPECT_NE(device[0].payload, device[1].payload);

  pointer(0, 5, 5);  // pointer mode 1: moves without a button are dropped
  pointer(1, 6, 6);
  pointer(1, 7, 7);
  pointer(0, 8, 8);
  pointer(0, 9, 9);
  ASSERT_TRUE(settle());
  pointer(1, 30, 30);  // the touch press
  pointer(1, 32, 28);  // within the drag distance: dropped
  pointer(0, 32, 28);
  ASSERT_TRUE(settle());
  for (int i = 0; i < 10; i++) pointer(0, 10 + i, 10);  // at most one per 50 ms
  ASSERT_TRUE(sent("10,10 mask 0"));
  session_.clock().advanceMs(50);
  ASSERT_TRUE(sent("19,10 mask 0")) << "the last when the window ends";

  std::vector<std::string> lines;
  for (const rfbserver::ClientMessage& m : log.ofType(5)) lines.push_back(pointerLine(m));
  EXPECT_EQ(
      std::vector<std::string>({"6,6 mask 1", "7,7 mask 1", "8,8 mask 0", "30,30 mask 4",
                                "30,30 mask 5", "32,28 mask 0", "10,10 mask 0", "19,10 mask 0"}),
      lines);
}

TEST_P(SessionInputTest, ScalingWaitsForItsExtensionAndTouchEndsTheSession) {
  rfbserver::Dialect4Config dialect;
  dialect.announce = {};
  auto gate = std::make_shared<rfbserver::Gate>();
  serve(dialect, {rfbserver::step::WaitGate{gate},
                  rfbserver::step4::ExtensionState{"ServerSideScaling", true}});
  ASSERT_TRUE(start());
  QovViewerImplBase* v = viewer();

  msg::SetServerSideScaling scale(v, qovviewersdk::ServerSideScalingSettings(3, 4, true));
  post(scale);
  EXPECT_EQ(0, scale.error);
  gate->open();
  ASSERT_TRUE(server_->log4().waitFor(
      [](const rfbserver::ClientMessage4& m) { return m.scaling.has_value(); }, kWait))
      << "sent once the server enabled the extension";
  const std::vector<rfbserver::ClientMessage4> sent =
      server_->log4().extensionMessages("ServerSideScaling");
  EXPECT_EQ(1u, sent.size()) << "and not before";

  const QovTouchDescriptor touch = {};
  msg::SendTouchEvent t(v, &touch, 1);
  post(t);
  ASSERT_TRUE(session_.waitEnded());
  EXPECT_EQ(QovViewerErrorNoProtocolSupport, session_.error());
}

TEST_P(SessionInputTest, PropertiesBeforeDuringAndAfterASession) {
  serve();
  const bool pipe = GetParam() == ServerTransport::kPipe;
  struct Case {
    QovViewerProperty key;
    int32_t before, during, after;
  };
  const Case cases[] = {
      {QovViewerPropertyRunning, 0, 1, 0},
      {QovViewerPropertyInputAllowed, 0, 1, 0},
      {QovViewerPropertyProtocolMajorVersion, 0, 4, 0},
      {QovViewerPropertyProtocolMinorVersion, 0, 1, 0},
      {QovViewerPropertyDesktopWidth, 0, 64, 0},
      {QovViewerPropertyDesktopHeight, 0, 48, 0},
      {QovViewerPropertyDesktopLeft, 0, 0, 0},
      {QovViewerPropertySecurityType, 0, 1, 0},
      {QovViewerPropertyDisplayUpdatesEnabled, 1, 1, 1},
      {QovViewerPropertyPointerMode, 1, 1, 1},
      {QovViewerPropertySessionProgress, 0, 0xF000, 0},
      {QovViewerPropertyNoConnection, 1, 0, 1},
      {QovViewerPropertyLineSpeed, 0, 0, 0},
  };
  struct TextCase {
    QovViewerProperty key;
    const char* during;  // null: none, before and after too
  };
  const TextCase texts[] = {
      {QovViewerPropertyDesktopName, "RFB test desktop"},
      {QovViewerPropertyBearerName, pipe ? "PIPE" : "NACL_TCP"},
      {QovViewerPropertyBearerFullName, nullptr},
      {QovViewerPropertyBearerVersion, "<development>"},
      {QovViewerPropertyBearerConnectionProperty1, nullptr},
  };
  // Every key against the stage's column; text properties exist during a
  // session only.
  auto expectAll = [&](const char* stage, int32_t Case::*column, bool during) {
    for (const Case& c : cases)
      EXPECT_EQ(c.*column, session_.integerProperty(c.key)) << stage << " " << c.key;
    for (const TextCase& t : texts)
      EXPECT_EQ(during && t.during ? t.during : "<null>", session_.property(t.key))
          << stage << " " << t.key;
  };
  expectAll("before", &Case::before, false);
  ASSERT_TRUE(start());
  expectAll("during", &Case::during, true);
  msg::Reset reset(viewer());
  post(reset);
  ASSERT_TRUE(session_.waitEnded());
  ASSERT_TRUE(session_.viewer().waitStopped());
  expectAll("after", &Case::after, false);
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionInputTest,
                         ::testing::ValuesIn(support::kServerTransports),
                         [](const ::testing::TestParamInfo<ServerTransport>& info) {
                           return std::string(support::nameOf(info.param));
                         });

}  // namespace

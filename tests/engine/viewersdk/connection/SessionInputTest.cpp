// The application's input in whole sessions over the PIPE bearer, as the
// test server receives it: keys under the key-down delay (the session's
// clock moved, never slept on), the pointer against the desktop, clipboard
// text, server-side scaling before and after the server enables it, a
// refused touch event, and the integer properties before, during and after
// a session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/session/PipeServer.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/QovViewerImplUNIX.h"

namespace {

using support::PipeServer;
using support::TestApplication;
using support::ViewerSession;
namespace msg = qovviewersdk::ControlMessages;

const std::chrono::seconds kWait(10);

rfbserver::ServerConfig server41() {
  rfbserver::ServerConfig c;
  c.versionMajor = 4;
  c.versionMinor = 1;
  c.width = 64;
  c.height = 48;
  return c;
}

ViewerSession::Options small() {
  ViewerSession::Options o;
  o.width = 64;
  o.height = 48;
  return o;
}

int32_t property(ViewerSession& s, QovViewerProperty key) {
  msg::GetProperty get(&s.viewer(), key);
  s.viewer().dispatchControlMessage(get);
  return get.value;
}

template <typename Message>
void post(Message& m) {
  m.viewer->dispatchControlMessage(m);
}

TEST(SessionInputTest, KeysPointerAndClipboardReachTheServer) {
  PipeServer server(server41(), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
  ViewerSession session(small());
  session.setSecurityTypes({1});
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  QovViewerImplBase* v = &session.viewer();
  const rfbserver::MessageLog& log = server.log();

  msg::SendKeyEvent aDown(v, true, 'a'), aUp(v, false, 'a'), bDown(v, true, 'b');
  post(aDown);
  post(aUp);
  ASSERT_TRUE(
      log.waitFor([](const rfbserver::ClientMessage& m) { return m.type == 4 && !m.down; }, kWait));
  post(bDown);
  session.clock().advanceMs(374);
  session.clock().advanceMs(1);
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

TEST(SessionInputTest, ScalingWaitsForItsExtensionAndTouchEndsTheSession) {
  rfbserver::Dialect4Config dialect;
  dialect.announce = {};
  auto gate = std::make_shared<rfbserver::Gate>();
  PipeServer server(
      server41(), dialect,
      PipeServer::handshakeThen({rfbserver::step::WaitGate{gate},
                                 rfbserver::step4::ExtensionState{"ServerSideScaling", true}}));
  ViewerSession session(small());
  session.setSecurityTypes({1});
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  QovViewerImplBase* v = &session.viewer();

  msg::SetServerSideScaling scale(v, qovviewersdk::ServerSideScalingSettings(3, 4, true));
  post(scale);
  EXPECT_EQ(0, scale.error);
  gate->open();
  ASSERT_TRUE(server.log4().waitFor(
      [](const rfbserver::ClientMessage4& m) { return m.scaling.has_value(); }, kWait))
      << "sent once the server enabled the extension";
  const std::vector<rfbserver::ClientMessage4> sent =
      server.log4().extensionMessages("ServerSideScaling");
  EXPECT_EQ(1u, sent.size()) << "and not before";

  const QovTouchDescriptor touch = {};
  msg::SendTouchEvent t(v, &touch, 1);
  post(t);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(QovViewerErrorNoProtocolSupport, session.error());
}

TEST(SessionInputTest, PropertiesBeforeDuringAndAfterASession) {
  PipeServer server(server41(), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
  ViewerSession session(small());
  session.setSecurityTypes({1});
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
      {QovViewerPropertyBearerName, "PIPE"},
      {QovViewerPropertyBearerFullName, nullptr},
      {QovViewerPropertyBearerVersion, "<development>"},
      {QovViewerPropertyBearerConnectionProperty1, nullptr},
  };
  auto text = [&](QovViewerProperty key) {
    msg::GetPropertyString get(&session.viewer(), key);
    session.viewer().dispatchControlMessage(get);
    return get.value ? std::string(get.value.get()) : std::string("<null>");
  };
  for (const Case& c : cases) EXPECT_EQ(c.before, property(session, c.key)) << "before " << c.key;
  for (const TextCase& t : texts) EXPECT_EQ("<null>", text(t.key)) << "before " << t.key;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  for (const Case& c : cases) EXPECT_EQ(c.during, property(session, c.key)) << "during " << c.key;
  for (const TextCase& t : texts)
    EXPECT_EQ(t.during ? t.during : "<null>", text(t.key)) << "during " << t.key;

  msg::Reset reset(&session.viewer());
  session.viewer().dispatchControlMessage(reset);
  ASSERT_TRUE(session.waitEnded());
  ASSERT_TRUE(session.viewer().waitStopped());
  for (const Case& c : cases) EXPECT_EQ(c.after, property(session, c.key)) << "after " << c.key;
  for (const TextCase& t : texts) EXPECT_EQ("<null>", text(t.key)) << "after " << t.key;
}

}  // namespace

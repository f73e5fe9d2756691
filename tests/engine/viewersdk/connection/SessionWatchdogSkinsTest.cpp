// The watchdog, its configuration message and the disconnection linger, and
// the skin-fetch handshake and layout, through whole sessions on a clock
// the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/WatchdogConfigurationExtension.h"
#include "support/pixels/PixelReference.h"
#include "support/session/PipeServer.h"
#include "support/session/TestKeys.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/connection/SDKConnection.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

using support::eventually;
using support::PipeServer;
using support::SessionServer;
using support::TestApplication;
using support::ViewerSession;
namespace ControlMessages = qovviewersdk::ControlMessages;
using qovviewersdk::SDKConnection;

// Counts the logged type-20 messages that carry the watchdog ping id and are not acknowledgements,
// so acks and other sync ids are not counted; each match adds its bool as 1.
size_t watchdogPings(const PipeServer& server) {
  size_t n = 0;
  for (const rfbserver::ClientMessage4& m : server.log4().ofType(20))
    n += m.syncId == SDKConnection::kWatchdogPingId && !m.ack;
  return n;
}

// Collects every ConfigurePing from the whole log in the order sent, so front() is the first
// configuration the viewer sent.
std::vector<rfbserver::ConfigurePing> configurePings(const PipeServer& server) {
  std::vector<rfbserver::ConfigurePing> out;
  for (const rfbserver::ClientMessage4& m : server.log4().all())
    if (m.configurePing) out.push_back(*m.configurePing);
  return out;
}

// Interval and count as the server's watchdog configuration and the pings
// show them.
TEST(SessionWatchdog, SettingsDecidePingsAndTheirConfiguration) {
  // The two settings as strings, whether a ping must follow one 1000 ms interval, and the interval
  // and count the ConfigurePing must carry.
  struct Case {
    const char* interval;
    const char* count;
    bool pings;
    uint32_t sentInterval, sentCount;
  };
  // A ConfigurePing is sent in all three cases. An interval of 0 sends a count of 0 as well, while
  // a count of 0 keeps the interval of 1000.
  const Case cases[] = {
      {"1000", "6", true, 1000, 6},
      {"0", "6", false, 0, 0},
      {"1000", "0", false, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " x " + c.count);
    rfbserver::Dialect4Config dialect;
    // The server never acknowledges pings, so nothing restarts the viewer's count during the case.
    dialect.pings.answer = false;
    PipeServer server(support::serverConfig(4, 1), dialect, SessionServer::handshakeThen());
    ViewerSession session;
    ASSERT_TRUE(session.set("WatchdogPingInterval", c.interval));
    ASSERT_TRUE(session.set("WatchdogPingCount", c.count));
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEstablished());
    // The configuration is sent after establishment on the viewer's own thread, so the test polls
    // for it.
    ASSERT_TRUE(eventually([&] { return !configurePings(server).empty(); }));
    const rfbserver::ConfigurePing sent = configurePings(server).front();
    EXPECT_EQ(sent.interval, c.sentInterval);
    EXPECT_EQ(sent.count, c.sentCount);
    // One interval passes: the first case must send exactly one ping, and the others must leave
    // the watchdog stopped.
    session.clock().advanceMs(1000);
    if (c.pings) {
      EXPECT_TRUE(eventually([&] { return watchdogPings(server) == 1; }));
    } else {
      // Starts true, so the check fails unless the viewer thread reports a stopped watchdog.
      bool running = true;
      session.runOnViewer([&](QovViewerImplBase& viewer) {
        running = ViewerSession::connectionOf(viewer)->watchdogRunning();
      });
      EXPECT_FALSE(running);
      EXPECT_EQ(watchdogPings(server), 0u);
    }
    // Each case ends its own session before the next one builds a new server.
    EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
  }
}

TEST(SessionWatchdog, AServerWithoutSyncGetsNoPingsAndNoConfiguration) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(),
                    SessionServer::handshakeThen());
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  size_t sent = 0;
  session.runOnViewer([&](QovViewerImplBase& viewer) {
    SDKConnection* connection = ViewerSession::connectionOf(viewer);
    EXPECT_FALSE(connection->watchdogRunning());
    // Even a server that enabled the configuration extension without Sync
    // is sent no ConfigurePing.
    connection->cp.peerEnabledExtensions.insert("WatchdogConfiguration");
    // The extension callback is called directly, and the out stream's growth around it shows
    // whether anything was written; 0 bytes means no ConfigurePing.
    const size_t before = connection->getOutStream()->length();
    connection->watchdogConfigurationEnabled(connection, nullptr, true);
    sent = static_cast<size_t>(connection->getOutStream()->length() - before);
  });
  EXPECT_EQ(sent, 0u);
  // A reset without the flag; the test only waits for the end and does not check the error.
  session.viewer().reset(false);
  ASSERT_TRUE(session.waitEnded());
}

TEST(SessionWatchdog, AnAcknowledgedPingRestartsTheCount) {
  rfbserver::Dialect4Config dialect;
  dialect.pings.answer = false;
  PipeServer server(support::serverConfig(4, 1), dialect, SessionServer::handshakeThen());
  ViewerSession session;
  ASSERT_TRUE(session.set("WatchdogPingInterval", "1000"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  // Five unanswered intervals, each of which must add one ping.
  for (size_t n = 1; n <= 5; ++n) {
    session.clock().advanceMs(1000);
    ASSERT_TRUE(eventually([&] { return watchdogPings(server) >= n; })) << n;
  }
  // The server's thread only reads while it does not answer pings.
  server.session().sendSync(SDKConnection::kWatchdogPingId, true);
  // Waits until the viewer has logged the acknowledgement, so the clock moves only after the count
  // has restarted.
  ASSERT_TRUE(session.app().waitUntil([](const std::vector<TestApplication::Call>& calls) {
    for (const TestApplication::Call& c : calls)
      if (c.args.find("Received watchdog ping ack") != std::string::npos) return true;
    return false;
  }));
  // Three more pings go unanswered after the restart.
  for (size_t n = 6; n <= 8; ++n) {
    session.clock().advanceMs(1000);
    ASSERT_TRUE(eventually([&] { return watchdogPings(server) >= n; })) << n;
  }
  // A 20 ms wait for the end must time out, because the session is still up.
  EXPECT_FALSE(session.waitEnded(std::chrono::milliseconds(20)));
  EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
}

TEST(SessionWatchdog, LingerRunsFromCloseOnlyWhenItHasATimeout) {
  // A non-zero timeout must start the linger on close; "0" must not.
  for (const char* timeout : {"60000", "0"}) {
    SCOPED_TRACE(timeout);
    PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(),
                      SessionServer::handshakeThen());
    ViewerSession session;
    ASSERT_TRUE(session.set("DisconnectionLingerTimeout", timeout));
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEstablished());
    // The value is read when the connection is built: a later change does
    // not reach it.
    ASSERT_TRUE(session.set("DisconnectionLingerTimeout", "1"));
    bool lingering = false;
    session.runOnViewer([&](QovViewerImplBase& viewer) {
      SDKConnection* connection = ViewerSession::connectionOf(viewer);
      // close and the linger query run together on the viewer thread, so the linger is seen before
      // it can expire.
      connection->close("bye");
      lingering = connection->lingerRunning();
    });
    // If the later "1" reached the connection, the "0" case would linger too and fail here.
    EXPECT_EQ(lingering, std::string(timeout) != "0");
    ASSERT_TRUE(session.waitEnded());
    // Both cases end as Disconnected, with or without a linger.
    EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
  }
}

// The "Device" extension's information message: type 3, three strings and
// a flip mode.
std::vector<uint8_t> deviceInformation(const std::vector<std::string>& texts) {
  // Each string is preceded by its length as four big-endian bytes (shifts 24, 16, 8, 0): "ccc"
  // gives 0, 0, 0, 3 and then its three letters.
  std::vector<uint8_t> out = {3};
  for (const std::string& t : texts) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), t.begin(), t.end());
  }
  // The flip mode follows as two big-endian bytes: 0 then 1 is the value 1.
  out.push_back(0);
  out.push_back(1);
  return out;
}

// The user data is the test's int counter; each call adds one.
void onSkinFetch(QovViewer, void*, void* data) {
  ++*static_cast<int*>(data);
}

void giveDeviceInformation(QovViewerImplBase& viewer) {
  // Each six-byte heap buffer holds a five-letter text and its terminator. The buffers are handed
  // to the connection as they are.
  char* texts[3] = {new char[6], new char[6], new char[6]};
  std::strcpy(texts[0], "phone");
  std::strcpy(texts[1], "model");
  std::strcpy(texts[2], "maker");
  ViewerSession::connectionOf(viewer)->deviceInformation(texts[0], texts[1], texts[2]);
}

// Device information that arrives before the server's initialisation
// starts a skin fetch when the application can fetch; initialisation then
// waits for the fetch to end.
TEST(SessionSkins, ASkinFetchHoldsInitialisationBack) {
  // With a callback the fetch must hold initialisation back until the test completes it; without
  // one nothing holds it.
  for (bool withCallback : {true, false}) {
    SCOPED_TRACE(withCallback ? "with a fetch callback" : "without");
    rfbserver::ServerConfig config;
    // Security type 13 with no authentication, together with a server identity, makes the viewer
    // ask the application to verify that identity.
    config.security = {{13, rfbserver::AuthKind::None}};
    rfbserver::Dialect4Config dialect;
    dialect.ra2.identity = support::serverIdentity();
    PipeServer server(config, dialect, SessionServer::handshakeThen());
    ViewerSession::Options options;
    options.acceptServer = false;  // the device speaks while the question is open
    ViewerSession session(options);
    int fetches = 0;
    if (withCallback) session.viewer().addSkinFetchCallback(onSkinFetch, &fetches);
    // An empty action leaves the verification question open until the test answers it with a
    // control message.
    session.app().setAction(TestApplication::kVerifyServerIdentity, [](QovViewer) {});
    session.setSecurityTypes({13});
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.app().waitForCount(TestApplication::kVerifyServerIdentity, 1));
    // The device information arrives while the question is open, so it comes before the server's
    // initialisation.
    session.runOnViewer([&](QovViewerImplBase& viewer) { giveDeviceInformation(viewer); });
    ControlMessages::AsynchronousVerifyServerIdentityResult accept(&session.viewer(), 1);
    session.viewer().dispatchControlMessage(accept);
    if (withCallback) {
      ASSERT_TRUE(session.app().waitUntil([](const std::vector<TestApplication::Call>& calls) {
        for (const TestApplication::Call& c : calls)
          if (c.args.find("Invoking QovViewerSkinFetchCallback 1") != std::string::npos)
            return true;
        return false;
      }));
      // The server's initialisation is read, but not reported.
      bool normal = false;
      // Polls until the connection reaches Normal, which shows that the initialisation has been
      // read.
      ASSERT_TRUE(eventually([&] {
        session.runOnViewer([&](QovViewerImplBase& viewer) {
          normal = ViewerSession::connectionOf(viewer)->getState() == rfb::CConnection::Normal;
        });
        return normal;
      }));
      // The fetch is still pending, so ServerInit has not reached the application.
      EXPECT_EQ(session.app().count(TestApplication::kServerInit), 0u);
      const std::vector<std::string> outline = session.outline();
      // The outline must hold this progress entry while the fetch is pending.
      EXPECT_NE(std::find(outline.begin(), outline.end(), "sessionProgress 0x800"), outline.end());
      EXPECT_EQ(fetches, 1);
      // Completing fetch 1 releases the held initialisation.
      ControlMessages::SkinFetchCallbackComplete done(&session.viewer(), 1);
      session.viewer().dispatchControlMessage(done);
    }
    ASSERT_TRUE(session.waitEstablished());
    EXPECT_EQ(session.app().count(TestApplication::kServerInit), 1u);
    // The second of the three texts given above is reported as the second device information
    // property.
    EXPECT_EQ(session.property(QovViewerPropertyDeviceInformation2), "model");
    EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
  }
}

TEST(SessionSkins, AfterInitialisationNoFetchStartsAndAStrayCompletionIsIgnored) {
  rfbserver::Dialect4Config dialect;
  // Announcing "Device" lets the scripted extension message reach the viewer after initialisation.
  dialect.announce.push_back("Device");
  rfbserver::Script4 script = {
      rfbserver::step4::ExtensionMessage{"Device", deviceInformation({"a", "bb", "ccc"})}};
  PipeServer server(support::serverConfig(4, 1), dialect, SessionServer::handshakeThen(script));
  ViewerSession session;
  int fetches = 0;
  session.viewer().addSkinFetchCallback(onSkinFetch, &fetches);
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  // Property 3 reads "ccc" only once the message has been handled, so the checks below come after
  // it.
  ASSERT_TRUE(
      eventually([&] { return session.property(QovViewerPropertyDeviceInformation3) == "ccc"; }));
  EXPECT_EQ(fetches, 0);
  // No fetch was started, so this completion matches nothing pending.
  ControlMessages::SkinFetchCallbackComplete stray(&session.viewer(), 1);
  session.viewer().dispatchControlMessage(stray);
  ASSERT_TRUE(session.app().waitUntil([](const std::vector<TestApplication::Call>& calls) {
    for (const TestApplication::Call& c : calls)
      if (c.args.find("skin fetching completed while no fetch is pending: ignored") !=
          std::string::npos)
        return true;
    return false;
  }));
  // Every layout is the one without a skin face.
  const std::vector<TestApplication::Call> faces =
      session.app().callsOf(TestApplication::kSkinFaceChanged);
  ASSERT_FALSE(faces.empty());
  // Each layout reported during the session carries the arguments "null -1 0".
  for (const TestApplication::Call& c : faces) EXPECT_EQ(c.args, "null -1 0");
  EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
  // Initialisation cleared the whole display to black: the same black as a
  // resize clears to, opaque where the frame buffer's format has alpha.
  ArrayFrameBuffer& frame = session.frameBuffer();
  ASSERT_FALSE(frame.locks.empty());
  // The first lock covers the whole 640 by 480 display and gives Resize as its reason.
  EXPECT_EQ(frame.locks[0].r, plat::Rect(0, 0, 640, 480));
  EXPECT_EQ(frame.locks[0].reason, QovViewerLockRectangleReasonResize);
  // Each lock is matched by an unlock.
  EXPECT_EQ(frame.unlocks.size(), frame.locks.size());
  // Black is built for the frame buffer's own format with alpha 255, so it is opaque where the
  // format has alpha.
  const uint32_t black =
      pixref::pixelOf(frame.format, nullptr, rfb::ColourWithAlpha(0, 0, 0, 255));
  // Only the four corners are read.
  for (int y : {0, 479})
    for (int x : {0, 639})
      EXPECT_EQ(pixref::readPixel(frame.format, frame.at(x, y)), black) << x << "," << y;
}

}  // namespace

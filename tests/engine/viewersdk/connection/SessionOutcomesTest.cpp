// Whole sessions through the viewer thread: how each one ends, and that the
// application hears of its end exactly once, last.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/Exception.h"
#include "rfb/protocol/CConnection.h"
#include "support/session/PipeServer.h"
#include "support/session/TestKeys.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/connection/SDKConnection.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

using support::PipePeer;
using support::PipeServer;
using support::TestApplication;
using support::ViewerSession;
namespace ControlMessages = qovviewersdk::ControlMessages;

// The connection loop runs: its timers are started.
bool waitLooping(ViewerSession& session) {
  // Polls until the viewer loop has made at least one pass. Tests that use the fake clock call
  // this first, so any time they advance counts against timers that already exist rather than
  // being spent before those timers start.
  return support::eventually([&] { return session.viewer().loopPasses() > 0; });
}

// Thread-started first, error last, each once.
void expectBracketed(const ViewerSession& session) {
  // Takes one snapshot of the application's callback names in order, so every check below sees the
  // same sequence.
  const std::vector<std::string> outline = session.outline();
  ASSERT_FALSE(outline.empty());
  EXPECT_EQ(outline.front(), "threadStarted");
  // rfind with position 0 matches only a prefix. A last line starting with "error " gives 0, while
  // "threadStarted" gives npos and fails the check.
  EXPECT_EQ(outline.back().rfind("error ", 0), 0u) << outline.back();
  size_t errors = 0, started = 0;
  for (const std::string& line : outline) {
    // Counting both kinds over the whole outline catches a second error or start callback anywhere
    // in the middle, which the front and back checks alone would miss.
    errors += line.rfind("error ", 0) == 0;
    started += line == "threadStarted";
  }
  EXPECT_EQ(errors, 1u);
  EXPECT_EQ(started, 1u);
}

// Server body that handshakes and then closes the connection in an orderly way. If the handshake
// does not reach Ready, it returns without calling close.
PipeServer::Body handshakeThenClose() {
  return [](rfbserver::ServerSession4& s) {
    if (s.handshake() == rfbserver::HandshakeOutcome::Ready) s.close();
  };
}

// Handshake followed by the default body with no scripted steps. Tests using it end the session
// themselves, through injected failures, timers, resets or throwing callbacks.
PipeServer::Body handshakeThenDrain() {
  return PipeServer::handshakeThen();
}

// The server closes right after a full handshake, so the session ends as Disconnected. Before that
// it makes exactly one ServerInit callback, whose arguments begin with the size 640x480 from the
// default ServerConfig.
TEST(SessionOutcomes, ConnectsOverThePipeAndEndsDisconnectedWhenTheServerCloses) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenClose());
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
  const std::vector<std::string> outline = session.outline();
  EXPECT_EQ(session.app().count(TestApplication::kServerInit), 1u);
  EXPECT_EQ(session.app().callsOf(TestApplication::kServerInit).front().args.substr(0, 7),
            "640x480");
  expectBracketed(session);
  // join reports whether the server thread finished. An empty error string means its body recorded
  // no failure.
  EXPECT_TRUE(server.join());
  EXPECT_EQ(server.error(), "");
}

TEST(SessionOutcomes, AnUnparsableCommandStringEndsWithItsLineAndNoConnection) {
  ViewerSession session;
  // start accepts the string because parsing happens later on the viewer thread. The parse failure
  // therefore arrives as the session's end, not as start's return value.
  ASSERT_EQ(session.viewer().start("qovcmd:v=1;t=PIPE;a=x y;password=hunter2", false),
            QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorInvalidCommandString);
  // The logged line shows the command string with the password value masked. The loop below checks
  // that no log text anywhere holds the unmasked value.
  EXPECT_TRUE(session.app().logged(
      "command string \"qovcmd:v=1;t=PIPE;a=x y;password=<secret>\" parse failed!"));
  for (const std::string& text : session.app().logTexts())
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  // No progress callback is made, because the session ends before any connection step is reported.
  EXPECT_EQ(session.app().count(TestApplication::kSessionProgress), 0u);
  expectBracketed(session);
}

TEST(SessionOutcomes, AnUnknownBearerFailsWithItsBearerErrorKept) {
  ViewerSession session;
  // The viewer does not know this bearer name. The session error is the generic Failed, and the
  // bearer error property also reads Failed.
  ASSERT_EQ(session.start("qovcmd:v=1;t=NOSUCH;a=x"), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorFailed);
  EXPECT_EQ(session.integerProperty(QovViewerPropertyBearerError), QovBearerErrorFailed);
  expectBracketed(session);
}

// A bearer failing at each step of the connection: the session ends with
// the failure's mapped error and keeps the bearer's code.
TEST(SessionOutcomes, ABearerFailingAtEachStepEndsTheSessionWithItsError) {
  // Each case pairs a failure injected into the server's pipe peer with the bearer code it
  // produces and the viewer error that code maps to. For example, ConnectionRefused maps to
  // ConnectionRefused, and a generic Failed stays Failed.
  struct Case {
    const char* name;
    std::function<void(PipePeer&)> fault;
    QovBearerError bearerError;
    QovViewerError error;
  };
  const Case cases[] = {
      {"establish refused",
       [](PipePeer& p) { p.refuseNext(PipePeer::Call::kEstablish, QovBearerErrorFailed); },
       QovBearerErrorFailed, QovViewerErrorFailed},
      {"connect refused", [](PipePeer& p) { p.setConnectResult(QovBearerErrorConnectionRefused); },
       QovBearerErrorConnectionRefused, QovViewerErrorConnectionRefused},
      {"first read refused",
       [](PipePeer& p) { p.refuseNext(PipePeer::Call::kRead, QovBearerErrorHostUnreachable); },
       QovBearerErrorHostUnreachable, QovViewerErrorHostUnreachable},
      {"first write refused",
       [](PipePeer& p) { p.refuseNext(PipePeer::Call::kWrite, QovBearerErrorFailed); },
       QovBearerErrorFailed, QovViewerErrorFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and session per case, so a failure armed for one case cannot carry into the
    // next.
    PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
    // The failure is armed before start, because the step it breaks runs as soon as the viewer
    // thread begins connecting.
    c.fault(server.peer());
    ViewerSession session;
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), c.error);
    EXPECT_EQ(session.integerProperty(QovViewerPropertyBearerError), c.bearerError);
    expectBracketed(session);
  }
}

TEST(SessionOutcomes, AConnectionThatIsNeverEstablishedTimesOut) {
  // kHeld keeps the peer's completions back, so the connection never becomes established and only
  // the establishment timeout can end it.
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain(),
                    PipePeer::Completions::kHeld);
  ViewerSession session;
  ASSERT_TRUE(session.set("ConnectionEstablishmentTimeout", "1000"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(waitLooping(session));
  // At 999 of the 1000 ms the session must still be alive. The 50 ms wait is real time, which
  // gives the viewer thread a chance to end early if it were going to.
  session.clock().advanceMs(999);
  EXPECT_FALSE(session.waitEnded(std::chrono::milliseconds(50)));
  // This last millisecond brings the clock to exactly 1000 ms and fires the timeout.
  session.clock().advanceMs(1);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorConnectionTimedOut);
  expectBracketed(session);
}

TEST(SessionOutcomes, ConnCloseEndsTheSessionAndItsReasonOutlivesIt) {
  // The server sends one ConnClose after the handshake, carrying a reason text and true. These
  // surface below as the reason property and a closed flag of 1.
  rfbserver::Script4 script = {rfbserver::step4::ConnClose{"Server stopped", true}};
  PipeServer server(support::serverConfig(4, 1), rfbserver::Dialect4Config(),
                    PipeServer::handshakeThen(script));
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorConnectionClosed);
  expectBracketed(session);
  EXPECT_EQ(session.property(QovViewerPropertyConnectionClosedReason), "Server stopped");
  EXPECT_EQ(session.integerProperty(QovViewerPropertyConnectionClosedFlag), 1);

  // A later session that ends otherwise keeps them.
  PipeServer next(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenClose());
  // The same ViewerSession and viewer are reused. Clearing the recorded calls leaves only the
  // second session's callbacks.
  session.app().clear();
  ASSERT_EQ(session.start(next.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
  // Ending as Disconnected leaves the first session's close reason and flag in place.
  EXPECT_EQ(session.property(QovViewerPropertyConnectionClosedReason), "Server stopped");
  EXPECT_EQ(session.integerProperty(QovViewerPropertyConnectionClosedFlag), 1);
}

TEST(SessionOutcomes, NoCommonSecurityType) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
  ViewerSession session;
  // The viewer offers only type 2, which the default server config does not offer, so negotiation
  // finds no common type.
  session.setSecurityTypes({2});
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorNoMatchingSecurityTypes);
  expectBracketed(session);
}

TEST(SessionOutcomes, AVersionBelowTheMinimumIsRefusedWithItsLine) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
  ViewerSession session;
  // Requiring major version 4 fails against a default server, which negotiates 3.8 as the logged
  // line shows.
  ASSERT_TRUE(session.set("MinimumRFBVersionMajor", "4"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorUnsupportedProtocolVersion);
  EXPECT_TRUE(
      session.app().logged("Negotiated RFB version 3.8 is less than minimum allowed version 4.0"));
  expectBracketed(session);
}

TEST(SessionOutcomes, RA2WithoutOrWithCorruptKeys) {
  struct Case {
    const char* keys;  // null: none set
    QovViewerError error;
  };
  const Case cases[] = {{nullptr, QovViewerErrorRSAKeysRequired},
                        {"0102030405", QovViewerErrorFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys ? c.keys : "none");
    rfbserver::ServerConfig config;
    // The server offers only type 5, with no further authentication after the key exchange.
    config.security = {{5, rfbserver::AuthKind::None}};
    rfbserver::Dialect4Config dialect;
    dialect.ra2.identity = support::serverIdentity();
    PipeServer server(config, dialect, handshakeThenDrain());
    ViewerSession::Options options;
    // clientKey false stops ViewerSession from giving the viewer a key. The first case therefore
    // has no key at all, and the second has only the value set below, which ends as the generic
    // Failed.
    options.clientKey = false;
    ViewerSession session(options);
    if (c.keys) {
      ASSERT_TRUE(session.set("RSAKeys", c.keys));
    }
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), c.error);
    expectBracketed(session);
  }
}

TEST(SessionOutcomes, WatchdogSilenceEndsTheSessionAfterTheLastUnansweredPing) {
  rfbserver::Dialect4Config dialect;
  // The server receives pings but never answers them, so only the watchdog can end the session.
  dialect.pings.answer = false;
  PipeServer server(support::serverConfig(4, 1), dialect, handshakeThenDrain());
  ViewerSession session;
  ASSERT_TRUE(session.set("WatchdogPingInterval", "1000"));
  ASSERT_TRUE(session.set("WatchdogPingCount", "3"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  // Counts messages of type 20 whose syncId is the watchdog's own id, so other messages of that
  // type are not counted as pings.
  auto pings = [&] {
    size_t n = 0;
    for (const rfbserver::ClientMessage4& m : server.log4().ofType(20))
      n += m.syncId == qovviewersdk::SDKConnection::kWatchdogPingId;
    return n;
  };
  // Each 1000 ms step must produce one more ping. After three steps, three pings are out and all
  // are unanswered.
  for (size_t n = 1; n <= 3; ++n) {
    session.clock().advanceMs(1000);
    ASSERT_TRUE(support::eventually([&] { return pings() >= n; })) << n;
  }
  // Three unanswered pings alone do not end the session. The next interval after the third, at
  // 4000 ms in total, does.
  EXPECT_FALSE(session.waitEnded(std::chrono::milliseconds(20)));
  session.clock().advanceMs(1000);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
  EXPECT_TRUE(session.app().logged(
      "Sent 3 watchdog pings and got no response: session has been disconnected"));
  expectBracketed(session);
}

// Releases held completions on a thread of its own until stopped.
class Releaser {
 public:
  // Calls peer.release about once a millisecond, so completions held by kHeld still go through
  // while it runs. Stopping it freezes whatever is then in flight.
  explicit Releaser(PipePeer& peer)
      : thread_([this, &peer] {
          while (!stop_) {
            peer.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // The destructor stops and joins the thread before the peer it references can go. This holds
  // because each Releaser is declared after its server and is destroyed first.
  ~Releaser() { stop(); }
  void stop() {
    // stop_ is atomic because the other thread reads it. join waits for the current pass, so no
    // release happens after stop returns, and a second stop call finds the thread unjoinable and
    // does nothing.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(SessionOutcomes, AClosedConnectionWhoseOutputNeverDrainsEndsWhenTheLingerExpires) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain(),
                    PipePeer::Completions::kHeld);
  ViewerSession session;
  ASSERT_TRUE(session.set("DisconnectionLingerTimeout", "5000"));
  // Released completions let the handshake finish. Stopping the Releaser after establishment
  // leaves every later write held.
  Releaser releaser(server.peer());
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  releaser.stop();
  // A write in flight that never completes, more output behind it, and an
  // orderly close that records nothing.
  session.runOnViewer([](QovViewerImplBase& viewer) {
    qovviewersdk::SDKConnection* connection = ViewerSession::connectionOf(viewer);
    ASSERT_NE(connection, nullptr);
    // The first sync is flushed and, with completions held, stays in flight. The buffered second
    // sync cannot follow it, so close has output it cannot drain.
    connection->getWriter()->writeSync(1, false);
    connection->bearerSocket().getOutStream().writeBuffered();
    connection->getWriter()->writeSync(2, false);
    connection->close("bye");
    // Checked on the viewer thread right after close: the linger timer, not an immediate end, now
    // decides when the session finishes.
    EXPECT_TRUE(connection->lingerRunning());
  });
  // 4999 of the 5000 ms linger leaves the session open. The final millisecond ends it as
  // ConnectionTimedOut, with its log line.
  session.clock().advanceMs(4999);
  EXPECT_FALSE(session.waitEnded(std::chrono::milliseconds(50)));
  session.clock().advanceMs(1);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorConnectionTimedOut);
  EXPECT_TRUE(
      session.app().logged("Disconnection linger timeout expired: session has been disconnected"));
  expectBracketed(session);
}

TEST(SessionOutcomes, ResetEndsTheSession) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  // resetAndWait returns Reset, and the single error callback still comes last.
  EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
  expectBracketed(session);
}

// Input written just before a reset is still on its way in the bearer when
// the connection closes: the session waits for it rather than dropping it.
TEST(SessionOutcomes, AWriteInFlightWhenTheSessionIsResetStillReachesTheServer) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain(),
                    PipePeer::Completions::kHeld);
  ViewerSession session;
  Releaser releaser(server.peer());
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  releaser.stop();
  session.runOnViewer([](QovViewerImplBase& viewer) {
    qovviewersdk::SDKConnection* connection = ViewerSession::connectionOf(viewer);
    ASSERT_NE(connection, nullptr);
    // The pointer event at (5, 6) is flushed to the bearer while completions are held, so it is
    // still in flight when the reset runs on the viewer thread.
    connection->getWriter()->pointerEvent(plat::Point(5, 6), 0, false);
    connection->bearerSocket().getOutStream().writeBuffered();
    ControlMessages::Reset reset(&viewer);
    reset.execute();
  });
  // Releasing completions only after the reset lets the held write finish. The session's end waits
  // for it, and the server log must then show a type 5 message at (5, 6).
  Releaser completions(server.peer());
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorReset);
  EXPECT_TRUE(server.log().waitFor(
      [](const rfbserver::ClientMessage& m) { return m.type == 5 && m.x == 5 && m.y == 6; },
      std::chrono::seconds(5)));
  expectBracketed(session);
}

TEST(SessionOutcomes, APermissionErrorIsReportedAsSuch) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
  ViewerSession session;
  // The ServerInit callback throws a system error carrying EACCES, which the session maps to
  // PermissionDenied.
  session.app().setAction(TestApplication::kServerInit,
                          [](QovViewer) { throw plat::SystemException("open", EACCES); });
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorPermissionDenied);
  expectBracketed(session);
}

TEST(SessionOutcomes, OfTwoFailuresTheFirstIsReported) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  // The reset runs, then an exception is thrown in the same call. The session reports Reset, the
  // first of the two, and the exception adds no second error callback.
  session.runOnViewer([](QovViewerImplBase& viewer) {
    ControlMessages::Reset reset(&viewer);
    reset.execute();
    throw plat::Exception("and then this");
  });
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorReset);
  expectBracketed(session);
}

TEST(SessionOutcomes, AThrowingThreadStartedCallbackStillEndsWithOneErrorCallback) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(), handshakeThenDrain());
  ViewerSession session;
  // The thread-started callback throws, so the session fails before connecting and the peer is
  // never connected. The outline still opens with threadStarted and closes with one error.
  session.app().throwIn(TestApplication::kThreadStarted);
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorFailed);
  EXPECT_FALSE(server.peer().isConnected());
  expectBracketed(session);
}

}  // namespace

// How sessions driven through the function table end when something goes
// wrong: the error callback's code (once, last) and the properties that go
// with it, for command strings, bearers, the connect, the server's close,
// time-outs, version and key requirements and the test server's malformed
// messages. Time-outs move the viewer's test clock; nothing sleeps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TableSession.h"
#include "rfbserver/Malformed.h"
#include "rfbserver/RectEncoder.h"
#include "support/session/PipeServer.h"
#include "support/session/TestKeys.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace session_errors_test {

namespace {

using rfbserver::Malformed;
using rfbserver::RectSpec;
using support::PipePeer;
using support::PipeServer;
using support::TestApplication;
using tablesession::TableSession;
namespace enc = rfbserver::encoding;
namespace step = rfbserver::step;
namespace step4 = rfbserver::step4;

// Each test builds a server or bearer address, starts a TableSession, waits until the session ends
// and then checks the single error code and the properties that go with it. The shared helpers fix
// a 3.8, 64x48 server and a session of the same size. advanceUntilEnded drives every clock-based
// ending, and expectBracketed checks the order of callbacks. Two parameterised suites list the
// connect and server-side endings as rows, and each row's name becomes its test's name.
// keyExchangeServer builds the 4.1 server used by the key-exchange tests.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Defaults to version 3.8; the ServerEndings rows and the 4.1 tests pass their own version, and
// the desktop stays kWidth x kHeight.
rfbserver::ServerConfig config(int major = 3, int minor = 8) {
  return support::serverConfig(major, minor, kWidth, kHeight);
}

// Gives the session the same 64x48 size that config() gives the server.
TableSession::Options sized() {
  return TableSession::Options::sized(kWidth, kHeight);
}

// Moves the test clock on in steps until the session ends.
bool advanceUntilEnded(TableSession& session, int stepMs, int steps) {
  // Each step waits up to 20 ms of real time for the first session to end before moving the test
  // clock on by stepMs. With 1000 ms and 200 steps, that is up to 200 s of viewer time.
  for (int i = 0; i < steps; ++i) {
    if (session.waitEnded(1, std::chrono::milliseconds(20))) return true;
    session.clock().advanceMs(stepMs);
  }
  // One last wait, with the default time-out, catches an end set off by the final advance.
  return session.waitEnded();
}

// Thread-started first, error last, each once.
void expectBracketed(TableSession& session) {
  // Only the threadStarted and error calls are kept. Other callbacks may come between them, so the
  // outline checks just the count and order of these two.
  std::vector<std::string> outline;
  for (const TestApplication::Call& c : session.app().calls())
    if (c.slot == TestApplication::kThreadStarted || c.slot == TestApplication::kError)
      outline.push_back(c.name);
  const std::vector<std::string> expected = {"threadStarted", "error"};
  EXPECT_EQ(outline, expected);
  // Besides coming after threadStarted, the error must be the very last call of all.
  EXPECT_EQ(session.app().calls().back().name, "error");
}

TEST(SessionErrors, CommandStringsAndBearers) {
  {
    TableSession session;
    // A bad command string is refused at once: no thread starts and no callback is made.
    EXPECT_EQ(session.start("qovcmd:v=1"), QovViewerErrorInvalidCommandString);
    EXPECT_EQ(session.app().calls().size(), 0u);
    // A connect address the engine cannot turn into a command string: the
    // session starts and ends with 18.
    EXPECT_EQ(session.sdk().QovViewerConnect(session.handle(), "host;password=x"),
              QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), QovViewerErrorInvalidCommandString);
    expectBracketed(session);
  }
  {
    TableSession session;
    // An unknown bearer type is accepted by start and only fails inside the session. The bearer
    // error property then gives the cause.
    ASSERT_EQ(session.start("qovcmd:v=1;t=NOSUCH"), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), QovViewerErrorFailed);
    EXPECT_EQ(session.property(QovViewerPropertyBearerError), QovBearerErrorFailed);
    expectBracketed(session);
  }
}

// One connect outcome: the bearer result the peer is told to give, and the viewer error it must
// map to.
struct ConnectFailure {
  const char* name;
  QovBearerError bearerResult;
  QovViewerError error;
};

class ConnectFailures : public ::testing::TestWithParam<ConnectFailure> {};

TEST_P(ConnectFailures, EndTheSessionWithTheMappedError) {
  PipeServer server(config(), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
  // Set before start, so the session's own connect gets this result.
  server.peer().setConnectResult(GetParam().bearerResult);
  TableSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), GetParam().error);
  // The raw bearer result stays readable next to the mapped viewer error.
  EXPECT_EQ(session.property(QovViewerPropertyBearerError), GetParam().bearerResult);
  expectBracketed(session);
}

// The first field of each row names its test instance.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectFailures,
    ::testing::Values(
        ConnectFailure{"Refused", QovBearerErrorConnectionRefused, QovViewerErrorConnectionRefused},
        ConnectFailure{"UnknownHost", QovBearerErrorNameLookupFailure, QovViewerErrorDNSFailure},
        ConnectFailure{"HostUnreachable", QovBearerErrorHostUnreachable,
                       QovViewerErrorHostUnreachable}),
    [](const ::testing::TestParamInfo<ConnectFailure>& info) {
      return std::string(info.param.name);
    });

// A PIPE address with no peer behind it ends as a refused connection, not as a bearer failure.
TEST(SessionErrors, ANameNoPeerHasIsRefused) {
  TableSession session;
  ASSERT_EQ(session.start("qovcmd:v=1;t=PIPE;a=nobody"), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorConnectionRefused);
}

struct ServerEnding {
  const char* name;
  int major, minor;
  rfbserver::Script4 script;
  QovViewerError error;
};

class ServerEndings : public ::testing::TestWithParam<ServerEnding> {};

// Every malformed scenario ends with a clear code and no crash (the
// sanitizer builds check memory).
TEST_P(ServerEndings, EndTheSessionWithAClearError) {
  // A reference into the parameter, which lives as long as the test.
  const ServerEnding& e = GetParam();
  PipeServer server(config(e.major, e.minor), rfbserver::Dialect4Config(),
                    PipeServer::handshakeThen(e.script));
  TableSession session(sized());
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  // Made only once the session is established, so the script's messages reach a running session.
  session.sdk().QovViewerRequestFrameBufferUpdate(session.handle(), nullptr, 0);
  // If a malformed message leaves the viewer waiting rather than failing, the clock keeps moving
  // until a time-out ends the session.
  ASSERT_TRUE(advanceUntilEnded(session, 1000, 200));
  EXPECT_EQ(session.error(), e.error);
  expectBracketed(session);
}

// The Malformed builders write their pixel bytes in this format.
const rfbserver::PixelFormat kServerFormat = rfbserver::PixelFormat::rgb888();

std::vector<ServerEnding> serverEndings() {
  // The rectangle of the whole 64x48 desktop, used by the rows whose encoding covers all of it.
  const rfbserver::Rect whole{0, 0, kWidth, kHeight};
  // BadRectangle starts at x 60 and is 8 wide, so it runs to 68, past the right edge at 64.
  return {
      {"Close38", 3, 8, {step::Close{}}, QovViewerErrorDisconnected},
      {"Close41", 4, 1, {step::Close{}}, QovViewerErrorDisconnected},
      {"BadRectangle",
       3,
       8,
       {step::Update{{Malformed::rawRect(rfbserver::Rect{kWidth - 4, 0, 8, 8}, kServerFormat)},
                     {}}},
       QovViewerErrorRFBProtocolParsingError},
      {"HextileSubrectOutside",
       3,
       8,
       {step::Update{{RectSpec::verbatim(enc::kHextile, rfbserver::Rect{0, 0, 8, 8},
                                         Malformed::hextileSubrectOutside(kServerFormat))},
                     {}}},
       QovViewerErrorRFBProtocolParsingError},
      {"TrleRunTooLong",
       3,
       8,
       {step::Update{{RectSpec::verbatim(enc::kTRLE, rfbserver::Rect{0, 0, 16, 16},
                                         Malformed::trleRunTooLong(kServerFormat, 16, 16))},
                     {}}},
       QovViewerErrorRFBProtocolParsingError},
      {"UnknownEncoding",
       3,
       8,
       {step::Update{{Malformed::unknownEncoding(12345, whole)}, {}}},
       QovViewerErrorRFBProtocolParsingError},
      {"HugeCursor",
       3,
       8,
       {step::Update{{Malformed::cursorSize(65535, 65535)}, {}}},
       QovViewerErrorRFBProtocolParsingError},
      {"ZlibGarbage",
       3,
       8,
       {step::Update{{RectSpec::verbatim(enc::kZRLE, whole, Malformed::zlibGarbage())}, {}}},
       QovViewerErrorRFBProtocolParsingError},
      {"UnknownMessage",
       3,
       8,
       {step::Bytes{Malformed::messageType(99)}},
       QovViewerErrorRFBProtocolParsingError},
      {"ColourMapOutOfRange",
       3,
       8,
       {step::Bytes{Malformed::colourMapEntries(250, 20)}},
       QovViewerErrorRFBProtocolParsingError},
  };
}

// The rows are built once, when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Server, ServerEndings, ::testing::ValuesIn(serverEndings()),
                         [](const ::testing::TestParamInfo<ServerEnding>& info) {
                           return std::string(info.param.name);
                         });

TEST(SessionErrors, ConnCloseKeepsTheServersReasonAndFlag) {
  // ConnClose belongs to the 4.1 dialect, so the server is set up as 4.1.
  PipeServer server(config(4, 1), rfbserver::Dialect4Config(),
                    PipeServer::handshakeThen({step4::ConnClose{"Server stopped", true}}));
  TableSession session(sized());
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(advanceUntilEnded(session, 1000, 200));
  EXPECT_EQ(session.error(), QovViewerErrorConnectionClosed);
  // The server's own reason text and flag are passed on as properties beside the error code.
  EXPECT_EQ(session.propertyString(QovViewerPropertyConnectionClosedReason), "Server stopped");
  EXPECT_EQ(session.property(QovViewerPropertyConnectionClosedFlag), 1);
}

TEST(SessionErrors, EstablishmentTimeOut) {
  // kHeld keeps the peer's completions back, so establishment never finishes and only the time-out
  // can end it.
  PipeServer server(config(), rfbserver::Dialect4Config(), PipeServer::handshakeThen(),
                    PipePeer::Completions::kHeld);
  TableSession session;
  // With a 200 ms limit and 100 ms steps, a few steps pass the limit; the 100 steps leave room.
  ASSERT_TRUE(session.set("ConnectionEstablishmentTimeout", "200"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(advanceUntilEnded(session, 100, 100));
  EXPECT_EQ(session.error(), QovViewerErrorConnectionTimedOut);
}

TEST(SessionErrors, WatchdogEndsASessionWhoseServerStopsAnswering) {
  rfbserver::Dialect4Config dialect;
  // The server reads the pings but does not answer them, so only the watchdog can end the session.
  dialect.pings.answer = false;
  PipeServer server(config(4, 1), dialect, PipeServer::handshakeThen({step::Drain{}}));
  TableSession session(sized());
  // The clock moves on 50 ms a step, one ping interval each time.
  ASSERT_TRUE(session.set("WatchdogPingInterval", "50"));
  ASSERT_TRUE(session.set("WatchdogPingCount", "2"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  ASSERT_TRUE(advanceUntilEnded(session, 50, 200));
  EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
}

TEST(SessionErrors, MinimumVersionRefusesAnOlderServer) {
  PipeServer server(config(3, 8), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
  TableSession session;
  // The 3.8 server is below the required major version 4, so the session ends during version
  // negotiation.
  ASSERT_TRUE(session.set("MinimumRFBVersionMajor", "4"));
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorUnsupportedProtocolVersion);
}

// A 4.1 server offering only the key exchange with user and password,
// showing the test server identity.
std::unique_ptr<PipeServer> keyExchangeServer() {
  rfbserver::ServerConfig c = config(4, 1);
  // Security type 5 is the only type offered.
  c.security = {{5, rfbserver::AuthKind::UserPassword}};
  rfbserver::Dialect4Config dialect;
  // The server presents the test identity, which the session's options accept unless acceptServer
  // is false.
  dialect.ra2.identity = support::serverIdentity();
  return std::unique_ptr<PipeServer>(new PipeServer(c, dialect, PipeServer::handshakeThen()));
}

TEST(SessionErrors, KeyExchangeWithoutAClientKey) {
  const std::unique_ptr<PipeServer> server = keyExchangeServer();
  TableSession::Options options;
  // Without a client key pair, type 5 cannot go ahead and the session ends asking for RSA keys.
  options.clientKey = false;
  TableSession session(options);
  // Limits the session to type 5, so it cannot fall back to another type.
  ASSERT_EQ(session.setSecurityTypes({5}), QovViewerErrorNone);
  ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorRSAKeysRequired);
}

TEST(SessionErrors, RefusedIdentityAndCancelledCredentials) {
  {
    const std::unique_ptr<PipeServer> server = keyExchangeServer();
    TableSession::Options options;
    // The session rejects the server's identity in the key exchange.
    options.acceptServer = false;
    TableSession session(options);
    ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), QovViewerErrorServerIdentityVerificationFailed);
  }
  {
    rfbserver::ServerConfig c = config(3, 8);
    c.security = {{2, rfbserver::AuthKind::Password}};
    c.password = rfbserver::Secret("secret");
    PipeServer server(c, rfbserver::Dialect4Config(), PipeServer::handshakeThen());
    TableSession::Options options;
    // The application cancels the credential request, which ends the session as an authentication
    // failure.
    options.cancelCredentials = true;
    TableSession session(options);
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), QovViewerErrorAuthenticationFailure);
  }
  {
    rfbserver::ServerConfig c = config(3, 8);
    c.security = {{2, rfbserver::AuthKind::Password}};
    // Same server with default session options; a server password of "other" also ends the session
    // as an authentication failure.
    c.password = rfbserver::Secret("other");
    PipeServer server(c, rfbserver::Dialect4Config(), PipeServer::handshakeThen());
    TableSession session;
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded());
    EXPECT_EQ(session.error(), QovViewerErrorAuthenticationFailure);
  }
}

}  // namespace

}  // namespace session_errors_test

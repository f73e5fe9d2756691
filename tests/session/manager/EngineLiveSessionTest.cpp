// Whole sessions over the real engine under the real manager: the test
// server at the far end of the PIPE bearer, the client key from the key
// provider, the page answering each question. Each security the session
// speaks runs from StateIdle to StateConnected with the pixels exact and
// the page's input in the server's log; a disconnect then ends it through
// StateDisconnecting in StateDisconnected.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/Image.h"
#include "rfbserver/RectEncoder.h"
#include "session/manager/EngineSessionSetup.h"
#include "support/heap/HeapUsage.h"
#include "support/pixels/ServerColours.h"
#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "support/session/BrowserLoop.h"
#include "support/session/PipeServer.h"
#include "support/session/TcpServer.h"
#include "thread/Lock.h"

namespace {

using livetest::Answers;
using livetest::Rig;
using rfbserver::RectSpec;
using support::PipeServer;
using viewer::SessionState;
namespace enc = rfbserver::encoding;
namespace step = rfbserver::step;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::chrono::seconds kLimit(20);
const rfb::PixelFormat kClientFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// Whether `want` appears in `states` in this order (other states between).
bool inOrder(const std::vector<SessionState>& states, const std::vector<int>& want) {
  size_t next = 0;
  for (SessionState s : states) {
    if (next < want.size() && s == want[next]) ++next;
  }
  return next == want.size();
}

TEST(EngineLiveSession, EachSecurityConnectsDrawsTakesInputAndDisconnects) {
  struct Case {
    const char* name;
    int major, minor;
    rfbserver::SecurityOffer offer;
    bool authenticateServer;  // RA2Rev: the server's passphrase is asked about
    std::vector<int> states;
  };
  const Case cases[] = {
      {"4.1 RA2_256", 4, 1, {129, rfbserver::AuthKind::None}, false,
       {0, 2, 3, 4, 5, 6, 8, 11, 15, 16, 17, 19, 20}},
      {"4.1 RA2Rev, the server authenticated", 4, 1, {13, rfbserver::AuthKind::None}, true,
       {0, 2, 6, 8, 11, 13, 14, 15, 16, 17, 19, 20}},
      {"4.1 password", 4, 1, {2, rfbserver::AuthKind::Password}, false,
       {0, 2, 6, 15, 13, 14, 16, 17, 19, 20}},
      {"3.8 without security", 3, 8, {1, rfbserver::AuthKind::None}, false,
       {0, 2, 6, 15, 16, 17, 19, 20}},
  };
  const rfbserver::Image image = support::testDesktop(kWidth, kHeight);
  const support::ServerColours colours(rfbserver::PixelFormat::rgb888());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rfbserver::ServerConfig config =
        livetest::engineServerConfig(c.major, c.minor, kWidth, kHeight, c.offer);
    const rfbserver::Dialect4Config dialect = livetest::engineServerDialect();
    step::Update whole;
    whole.rects.push_back(RectSpec::pixels(enc::kRaw, {0, 0, kWidth, kHeight}));
    // Updates keep coming while the page accepts the security.
    rfbserver::Script4 script = {step::SetImage{image}};
    for (int i = 0; i < 30; ++i) {
      script.push_back(step::AwaitMessage{3});
      script.push_back(whole);
    }
    PipeServer server(config, dialect, PipeServer::handshakeThen(script));

    Rig rig(Answers(), true);
    livetest::startOverPipe(rig, server.commandString(), c.authenticateServer);
    ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected))
        << testing::PrintToString(rig.page->states());

    rig.manager->sendKeyEvent(0x61, 3, rig.handle);
    rig.manager->sendPointerEvent(1, 5, 6, rig.handle);
    rig.manager->sendClipboardText("hello", rig.handle);
    const auto& log = server.log();
    EXPECT_TRUE(log.waitFor(
        [](const rfbserver::ClientMessage& m) {
          return m.type == rfbserver::clientmsg::kKeyEvent && m.key == 0x61 && !m.down;
        },
        kLimit));
    EXPECT_TRUE(log.waitFor(
        [](const rfbserver::ClientMessage& m) {
          return m.type == rfbserver::clientmsg::kPointerEvent && m.buttonMask == 1 &&
                 m.x == 5 && m.y == 6;
        },
        kLimit));
    EXPECT_TRUE(log.waitFor(
        [](const rfbserver::ClientMessage& m) {
          return m.type == rfbserver::clientmsg::kClientCutText && m.text == "hello";
        },
        kLimit));
    {
      thread::Lock lock(rig.buffer->getReadLockable());
      ASSERT_EQ(rig.buffer->getWidth(), static_cast<uint32_t>(kWidth));
      ASSERT_EQ(rig.buffer->getHeight(), static_cast<uint32_t>(kHeight));
      int wrong = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          uint32_t got;
          std::memcpy(&got, rig.buffer->getData() + y * rig.buffer->getStride() + x * 4, 4);
          wrong += got != colours.expected(image.at(x, y), kClientFormat, colours.clientMap());
        }
      }
      EXPECT_EQ(wrong, 0);
    }

    rig.manager->disconnect(rig.handle);
    ASSERT_TRUE(rig.waitForEnd());
    // The zombie answers for the session: its end, the engine's reset.
    EXPECT_EQ(rig.state(), viewer::StateDisconnected);
    EXPECT_EQ(rig.manager->getError(rig.handle), 11);
    EXPECT_TRUE(inOrder(rig.page->states(), c.states))
        << testing::PrintToString(rig.page->states());
    EXPECT_EQ(rig.page->stops(), 1);
    ASSERT_TRUE(server.join());
    if (c.authenticateServer) {
      ASSERT_NE(server.session().ra2(), nullptr);
      EXPECT_TRUE(server.session().ra2()->record().passphraseRequested);
      EXPECT_EQ(server.session().ra2()->record().verdict, 'C');
    }
  }
}

// A body that runs the handshake and `script`, then reads until the client
// goes.
PipeServer::Body serving(rfbserver::Script4 script) { return PipeServer::handshakeThen(script); }

// The picture, then its first update.
rfbserver::Script4 firstUpdate(const rfbserver::Image& image) {
  step::Update whole;
  whole.rects.push_back(RectSpec::pixels(enc::kRaw, {0, 0, kWidth, kHeight}));
  return {step::SetImage{image}, step::AwaitMessage{3}, whole};
}

constexpr int kUnchecked = -1;

// Serves with `body` and adds the RA2Rev verdict the client sent on this
// connection, if any, to `verdicts` (read once the server has joined).
PipeServer::Body notingVerdict(PipeServer::Body body, std::string& verdicts) {
  return [body, &verdicts](rfbserver::ServerSession4& session) {
    struct Note {
      rfbserver::ServerSession4& session;
      std::string& verdicts;
      ~Note() {
        if (session.ra2() && session.ra2()->record().verdict) {
          verdicts += session.ra2()->record().verdict;
        }
      }
    } note{session, verdicts};
    body(session);
  };
}

TEST(EngineLiveSession, LossesRetriesAndTheirEnds) {
  const rfbserver::Image image = support::testDesktop(kWidth, kHeight);
  rfbserver::Script4 dropped = firstUpdate(image);
  dropped.push_back(step::Close{});
  rfbserver::Script4 idle = firstUpdate(image);
  idle.push_back(rfbserver::step4::ConnClose{"Idle timeout"});
  rfbserver::Script4 updates = firstUpdate(image);
  for (int i = 0; i < 3; ++i) updates.push_back(firstUpdate(image).back());
  struct Case {
    const char* name;
    int major, minor;
    rfbserver::SecurityOffer offer;
    bool authenticateServer;
    const char* pagePassword;
    std::string serverPassphrase;
    std::vector<rfbserver::Script4> connections;
    bool ends;  // else: connected again after the loss
    SessionState state;
    QovViewerError error;
    // How often the page saw each question, and how often reconnecting ran.
    // (A connection gone before the session reads its security type leaves
    // the security question unasked: kUnchecked.)
    int identityQueries, credentialQueries, securityQueries, reconnects;
    std::string verdicts;  // the RA2Rev verdicts the server received
  };
  const std::string withNul("sec\0ret", 7);
  const Case cases[] = {
      {"4.1 dropped after its first update: back unasked", 4, 1,
       {129, rfbserver::AuthKind::None}, false, "secret", "secret", {dropped, updates},
       false, viewer::StateConnected, 0, 1, 1, 1, 1, ""},
      {"4.1 closed for idleness: the end", 4, 1, {129, rfbserver::AuthKind::None}, false,
       "secret", "secret", {idle}, true, viewer::StateError, 12, 1, 1, 1, 0, ""},
      {"3.8 dropped: the end", 3, 8, {1, rfbserver::AuthKind::None}, false, "secret",
       "secret", {dropped}, true, viewer::StateError, 9, 0, 0, kUnchecked, 0, ""},
      {"a wrong password: asked on each retry, then the end", 4, 1,
       {2, rfbserver::AuthKind::Password}, false, "wrong", "secret", {{}, {}, {}}, true,
       viewer::StateError, 7, 0, 3, 1, 0, ""},
      {"a wrong passphrase: asked on each retry, then the end", 4, 1,
       {13, rfbserver::AuthKind::None}, true, "wrong", "secret", {{}, {}, {}}, true,
       viewer::StateError, 7, 1, 3, 0, 0, "FFF"},
      // The engine cannot hand the session a passphrase cut at its NUL to
      // judge: it refuses it on each retry without asking.
      {"a passphrase holding a NUL: refused unasked on each retry, then the end", 4, 1,
       {13, rfbserver::AuthKind::None}, true, "sec", withNul, {{}, {}, {}}, true,
       viewer::StateError, 7, 1, 0, 0, 0, "FFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rfbserver::ServerConfig config =
        livetest::engineServerConfig(c.major, c.minor, kWidth, kHeight, c.offer);
    rfbserver::Dialect4Config dialect = livetest::engineServerDialect();
    dialect.ra2.passphrase = rfbserver::Secret(c.serverPassphrase);
    std::string verdicts;
    std::vector<PipeServer::Body> bodies;
    for (const auto& script : c.connections) {
      bodies.push_back(notingVerdict(serving(script), verdicts));
    }
    PipeServer server(config, dialect, bodies);

    Answers answers;
    answers.password = c.pagePassword;
    Rig rig(answers, true);
    livetest::startOverPipe(rig, server.commandString(), c.authenticateServer);
    if (c.ends) {
      ASSERT_TRUE(rig.waitForEnd()) << testing::PrintToString(rig.page->states());
      EXPECT_EQ(rig.manager->getError(rig.handle), c.error);
    } else {
      ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected, 2))
          << testing::PrintToString(rig.page->states());
    }
    rig.settle();
    EXPECT_EQ(rig.state(), c.state) << testing::PrintToString(rig.page->states());
    EXPECT_EQ(rig.page->count(viewer::StateServerCredentialsQuery), c.identityQueries);
    EXPECT_EQ(rig.page->count(viewer::StateAuthenticationQuery), c.credentialQueries);
    if (c.securityQueries != kUnchecked) {
      EXPECT_EQ(rig.page->count(viewer::StateSecurityNegotiated), c.securityQueries);
    }
    EXPECT_EQ(rig.page->count(viewer::StateReconnecting), c.reconnects);
    rig.manager->disconnect(rig.handle);
    ASSERT_TRUE(rig.waitForEnd());
    EXPECT_EQ(rig.page->stops(), 1);
    EXPECT_TRUE(server.join());
    EXPECT_EQ(verdicts, c.verdicts);
  }
}

// The second loss waits a second before reconnecting (the first, right
// after a connection that reached the desktop, waits none). A disconnect
// while it waits ends the session there, and the wait's end starts no
// connection. The session's waits run on the rig's clock.
TEST(EngineLiveSession, ADisconnectDuringTheReconnectWaitEndsItAndNothingConnects) {
  const rfbserver::Image image = support::testDesktop(kWidth, kHeight);
  rfbserver::Script4 dropped = firstUpdate(image);
  dropped.push_back(step::Close{});
  // The second connection closes before the server's version.
  const PipeServer::Body closedAtOnce = [](rfbserver::ServerSession4& session) {
    session.run(rfbserver::Script4{step::Close{}});
  };
  PipeServer server(
      livetest::engineServerConfig(4, 1, kWidth, kHeight, {129, rfbserver::AuthKind::None}),
      livetest::engineServerDialect(),
      std::vector<PipeServer::Body>{serving(dropped), closedAtOnce});
  livetest::Setup setup;
  setup.realEngine = true;
  Rig rig(setup);
  livetest::startOverPipe(rig, server.commandString());
  // The first wait has ended once the second connection is there.
  ASSERT_TRUE(server.peer().waitConnections(2));
  const auto giveUp = std::chrono::steady_clock::now() + kLimit;
  while (rig.waitingReconnects() == 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  ASSERT_EQ(rig.waitingReconnects(), 1u) << testing::PrintToString(rig.page->states());
  EXPECT_EQ(rig.state(), viewer::StateReconnecting);

  rig.manager->disconnect(rig.handle);
  ASSERT_TRUE(rig.waitForEnd());
  EXPECT_EQ(rig.state(), viewer::StateDisconnected);
  rig.clock->advanceMs(1000);  // the wait's whole length
  EXPECT_FALSE(server.peer().waitConnections(3, std::chrono::milliseconds(100)));
  EXPECT_EQ(rig.page->count(viewer::StateReconnecting), 1);
  EXPECT_EQ(rig.page->count(viewer::StateConnected), 1);
  EXPECT_EQ(rig.page->stops(), 1);
  EXPECT_TRUE(server.join());
}

// A name that cannot be looked up (the PIPE peer's connect fails that way):
// three retries at once, then the end.
TEST(EngineLiveSession, ALookupFailureIsRetriedThreeTimesThenEnds) {
  PipeServer server(
      livetest::engineServerConfig(4, 1, kWidth, kHeight, {129, rfbserver::AuthKind::None}),
      livetest::engineServerDialect(), PipeServer::handshakeThen());
  server.peer().setConnectResult(QovBearerErrorNameLookupFailure);
  Rig rig(Answers(), true);
  livetest::startOverPipe(rig, server.commandString());
  ASSERT_TRUE(rig.waitForEnd()) << testing::PrintToString(rig.page->states());
  EXPECT_EQ(rig.state(), viewer::StateError);
  EXPECT_EQ(rig.manager->getError(rig.handle), 1);
  EXPECT_EQ(rig.page->count(viewer::StateConnecting), 4);
  EXPECT_EQ(rig.page->count(viewer::StateReconnecting), 0);
}

// The module's own road: NACL_TCP on the browser's loop to the test server
// on a loopback port, the instance given as the native context. The server
// drops the first connection after its first update; the session comes back
// to the same port without asking the page again.
TEST(EngineLiveSession, OverNaclTcpFromTheBrowsersLoop) {
  const rfbserver::Image image = support::testDesktop(kWidth, kHeight);
  rfbserver::Script4 dropped = firstUpdate(image);
  dropped.push_back(step::Close{});
  support::BrowserLoop browser;
  support::TcpServer server(
      livetest::engineServerConfig(4, 1, kWidth, kHeight, {129, rfbserver::AuthKind::None}),
      livetest::engineServerDialect(),
      std::vector<support::SessionServer::Body>{serving(dropped), serving(firstUpdate(image))});
  Rig rig(Answers(), true, support::BrowserLoop::nativeContext());
  livetest::startOver(rig, server.commandString(), "NACL_TCP",
                      &QovBearerNaclTcpSocketInitialize);
  ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected, 2))
      << testing::PrintToString(rig.page->states());
  EXPECT_EQ(rig.page->count(viewer::StateReconnecting), 1);
  EXPECT_EQ(rig.page->count(viewer::StateServerCredentialsQuery), 1);
  EXPECT_EQ(rig.page->count(viewer::StateAuthenticationQuery), 1);
  rig.manager->sendKeyEvent(0x62, 3, rig.handle);
  EXPECT_TRUE(server.log().waitFor(
      [](const rfbserver::ClientMessage& m) {
        return m.type == rfbserver::clientmsg::kKeyEvent && m.key == 0x62 && !m.down;
      },
      kLimit));
  rig.manager->disconnect(rig.handle);
  ASSERT_TRUE(rig.waitForEnd());
  rig.settle();
  EXPECT_EQ(rig.state(), viewer::StateDisconnected);
  EXPECT_TRUE(inOrder(rig.page->states(), {0, 2, 6, 8, 11, 15, 16, 17, 18, 14, 16, 17, 19, 20}))
      << testing::PrintToString(rig.page->states());
  EXPECT_TRUE(server.join());
}

// ---- Many sessions ----

int entriesOf(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

struct Usage {
  int threads;
  int descriptors;
  size_t heap;
};

Usage usageNow() {
  return {entriesOf("/proc/self/task"), entriesOf("/proc/self/fd"), support::heapBytes()};
}

// One whole session: connected, then disconnected and its manager gone.
void runOneSession(const rfbserver::Image& image) {
  PipeServer server(
      livetest::engineServerConfig(4, 1, kWidth, kHeight, {129, rfbserver::AuthKind::None}),
      livetest::engineServerDialect(), PipeServer::handshakeThen(firstUpdate(image)));
  Rig rig(Answers(), true);
  livetest::startOverPipe(rig, server.commandString());
  ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected));
  rig.manager->disconnect(rig.handle);
  ASSERT_TRUE(rig.waitForEnd());
  EXPECT_EQ(rig.state(), viewer::StateDisconnected);
}

TEST(EngineLiveSession, TwoHundredSessionsLeaveThreadsDescriptorsAndHeapAsTheyWere) {
  const rfbserver::Image image = support::testDesktop(kWidth, kHeight);
  runOneSession(image);  // what is made once per process (keys, tables, loggers)
  const Usage before = usageNow();
  for (int i = 0; i < 200; ++i) {
    runOneSession(image);
    if (HasFatalFailure()) return;
  }
  // The last session's thread may still be returning after its session
  // ended (a thread that ends its own session is not joined): wait for it
  // to go, as a thread left behind would not.
  Usage after = usageNow();
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       after.threads != before.threads && std::chrono::steady_clock::now() < deadline;
       after = usageNow())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.descriptors, before.descriptors);
  if (!support::heapIsMeasured()) GTEST_SKIP() << support::kHeapNotMeasured;
  // A little slack for the allocator's and the runtime's own bookkeeping;
  // a session left behind would hold far more (its frame buffer alone is
  // 12 KiB, its threads' stacks and queues more).
  EXPECT_LT(after.heap, before.heap + 64 * 1024) << before.heap << " -> " << after.heap;
}

TEST(EngineLiveSession, AConnectedFullHdSessionGrowsTheHeapByAtMostThreeFrames) {
  constexpr int kW = 1920, kH = 1080;
  const size_t frameBytes = size_t{kW} * kH * 4;
  const rfbserver::Image image = support::testDesktop(kW, kH);
  step::Update whole;
  whole.rects.push_back(RectSpec::pixels(enc::kRaw, {0, 0, kW, kH}));
  PipeServer server(
      livetest::engineServerConfig(4, 1, kW, kH, {129, rfbserver::AuthKind::None}),
      livetest::engineServerDialect(),
      PipeServer::handshakeThen({step::SetImage{image}, step::AwaitMessage{3}, whole}));
  const bool measured = support::heapIsMeasured();
  const size_t before = support::heapBytes();
  size_t growth = 0;
  {
    Rig rig(Answers(), true);
    livetest::startOverPipe(rig, server.commandString());
    ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected));
    rig.settle();
    const size_t connected = support::heapBytes();
    growth = connected > before ? connected - before : 0;
    rig.manager->disconnect(rig.handle);
    ASSERT_TRUE(rig.waitForEnd());
  }
  // The session still ran, under the sanitizers too; only its heap is unknown.
  if (!measured) GTEST_SKIP() << support::kHeapNotMeasured;
  EXPECT_LE(growth, 3 * frameBytes) << growth << " bytes for a frame of " << frameBytes;
  RecordProperty("HeapGrowthPerFrame", std::to_string(double(growth) / double(frameBytes)));
  std::printf("heap growth of a connected %dx%d session: %zu bytes, %.2f frames\n", kW, kH, growth,
              double(growth) / double(frameBytes));
}

}  // namespace

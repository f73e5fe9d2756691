// The calling rules over real sessions through the function table: calls
// made from inside a callback (kind 1 queued and run after it, kind 0 run
// inline), Destroy while connected and from inside a callback, one viewer
// running two sessions back to back, and many connect/reset cycles leaving
// the heap and the descriptors where they were.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <string>
#include <vector>

#include "TableSession.h"
#include "rfbserver/RectEncoder.h"
#include "support/session/PipeServer.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace session_calling_rules_test {

namespace {

using rfbserver::RectSpec;
using support::PipeServer;
using support::TestApplication;
using tablesession::TableSession;
namespace step = rfbserver::step;

constexpr int kUpdateRequest = 3;
constexpr int kSetPixelFormat = 0;

rfbserver::ServerConfig config() {
  return support::serverConfig(3, 8, 64, 48);
}

TableSession::Options sized() {
  return TableSession::Options::sized(64, 48);
}

TEST(SessionCallingRules, InsideTheServerInitCallback) {
  PipeServer server(config(), rfbserver::Dialect4Config(),
                    PipeServer::handshakeThen({step::AwaitMessage{kUpdateRequest}, step::Drain{}}));
  TableSession session(sized());
  const QovViewerSDK& sdk = session.sdk();
  QovViewerError setInside = -1;
  int32_t widthInside = -1;
  std::vector<std::string> progressInside;
  session.app().setAction(TestApplication::kServerInit, [&](QovViewer v) {
    const QovPixelFormat rgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
    // Kind 1: queued, answers 0 at once.
    setInside = sdk.QovViewerSetPixelFormat(v, &rgb565);
    // Kind 0: runs inline.
    widthInside = sdk.QovViewerGetProperty(v, QovViewerPropertyDesktopWidth);
  });
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  EXPECT_EQ(setInside, QovViewerErrorNone);
  EXPECT_EQ(widthInside, 64);
  ASSERT_TRUE(server.log().waitFor([](const rfbserver::ClientMessage& m) { return m.type == 3; },
                                   std::chrono::seconds(10)));
  // The queued format is in place before the first update request.
  int formatAt = -1, requestAt = -1, i = 0;
  for (const rfbserver::ClientMessage& m : server.log().all()) {
    if (m.type == kSetPixelFormat && m.pixelFormat.bpp == 16 && formatAt < 0) formatAt = i;
    if (m.type == kUpdateRequest && requestAt < 0) requestAt = i;
    ++i;
  }
  EXPECT_GE(formatAt, 0);
  EXPECT_LT(formatAt, requestAt);
}

TEST(SessionCallingRules, DestroyFromInsideACallbackIsRefused) {
  PipeServer server(config(), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
  TableSession session(sized());
  std::atomic<bool> tried{false};
  const QovViewerSDK& sdk = session.sdk();
  session.app().setAction(TestApplication::kServerInit, [&](QovViewer v) {
    sdk.QovViewerDestroy(v);
    tried = true;
  });
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  EXPECT_TRUE(tried);
  EXPECT_EQ(session.property(QovViewerPropertyNoConnection), 0);
}

TEST(SessionCallingRules, DestroyWhileConnectedLeavesNoLaterCallback) {
  PipeServer server(config(), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
  TableSession session(sized());
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  session.destroy();
  // The thread has ended: its error callback came, last, and nothing since.
  const size_t callsAtReturn = session.app().calls().size();
  EXPECT_EQ(session.app().count(TestApplication::kError), 1u);
  EXPECT_EQ(session.app().calls().back().name, "error");
  EXPECT_TRUE(server.join());
  EXPECT_EQ(session.app().calls().size(), callsAtReturn);
}

TEST(SessionCallingRules, OneViewerRunsTwoSessionsBackToBack) {
  TableSession session(sized());
  ASSERT_TRUE(session.set("MaxCutText", "7"));
  for (size_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    PipeServer server(config(), rfbserver::Dialect4Config(),
                      PipeServer::handshakeThen({step::Close{}}));
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEnded(n));
    EXPECT_EQ(session.error(n), QovViewerErrorDisconnected);
    EXPECT_EQ(session.app().count(TestApplication::kServerInit), n);
    EXPECT_TRUE(server.join());
  }
  char* value = session.sdk().QovViewerGetParameter(session.handle(), "MaxCutText");
  EXPECT_STREQ(value, "7");
  session.sdk().QovViewerFreeString(value);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr int kCycles = 100;
#else
constexpr bool kSanitized = false;
constexpr int kCycles = 1000;
#endif

int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

TEST(SessionCallingRules, ConnectResetCyclesLeaveHeapAndDescriptorsAtBaseline) {
  TableSession session(sized());
  QovViewer v = session.handle();
  const QovViewerSDK& sdk = session.sdk();
  size_t heapBefore = 0;
  int descriptorsBefore = 0;
  const int kWarmUp = 50;
  for (int i = 0; i < kWarmUp + kCycles; ++i) {
    if (i == kWarmUp) {
      heapBefore = mallinfo2().uordblks;
      descriptorsBefore = openDescriptors();
    }
    PipeServer server(config(), rfbserver::Dialect4Config(), PipeServer::handshakeThen());
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone) << i;
    ASSERT_TRUE(session.waitEstablished()) << i;
    sdk.QovViewerReset(v);
    ASSERT_TRUE(session.waitEnded()) << i;
    ASSERT_EQ(session.error(), QovViewerErrorReset) << i;
    ASSERT_TRUE(server.join()) << i;
    // The next session is counted from an empty record.
    session.app().clear();
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  if (!kSanitized) {
    const size_t heapAfter = mallinfo2().uordblks;
    // The allocator's in-use figure wanders by up to about 130 KiB over
    // such a run (the test server's per-session deflate state) and comes
    // back; a block kept per cycle would pass that bound within the run.
    EXPECT_LT(heapAfter, heapBefore + 256 * 1024) << heapBefore << " -> " << heapAfter;
  }
}

}  // namespace

}  // namespace session_calling_rules_test

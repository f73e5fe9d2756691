// A server that fails every connection right after letting the client in
// (rfb-test-server --drop-after-init), reached over the real engine and
// NACL_TCP under the real manager. The session's reconnect waits run on the
// rig's clock, which the test moves: each wait is checked to the
// millisecond, the connections the server accepted are counted over the
// fake time, and the budget ends the session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "session/manager/EngineSessionSetup.h"
#include "support/session/BrowserLoop.h"
#include "support/session/LoopbackDemoServer.h"
#include "support/session/TcpServer.h"

namespace {

using livetest::Rig;

constexpr std::chrono::seconds kLimit(20);
// Long enough for a connection the session must not make to show up.
constexpr std::chrono::milliseconds kQuiet(30);

TEST(EngineReconnect, AServerThatDropsEachConnectionAfterItsInitialisationIsNotHammered) {
  struct Case {
    const char* version;
    int connections;  // the budget's 50 attempts after the first, or none
  } cases[] = {
      {"4.1", 51},
      {"3.8", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    support::LoopbackDemoServer server(
        {"--version", c.version, "--geometry", "64x64", "--still", "--drop-after-init"});
    support::BrowserLoop browser;
    livetest::Setup setup;
    setup.realEngine = true;
    setup.nativeContext = support::BrowserLoop::nativeContext();
    Rig rig(setup);
    const int waiters = rig.clock->getWaiterCount();
    livetest::startOver(rig, support::naclTcpCommandString("127.0.0.1", server.port()),
                        "NACL_TCP", &QovBearerNaclTcpSocketInitialize);

    // The k-th attempt waits k seconds: the connection comes once the clock
    // has moved by that much, and not a millisecond earlier.
    uint32_t fakeMs = 0;
    for (int k = 0; k + 1 < c.connections; ++k) {
      SCOPED_TRACE("attempt " + std::to_string(k + 1));
      ASSERT_TRUE(server.waitForConnections(k + 1, kLimit));
      const uint32_t wait = static_cast<uint32_t>(k) * 1000;
      if (wait > 0) {
        // The storm this guards against reconnects with no time passing:
        // then the session never settles into a wait.
        ASSERT_TRUE(rig.reconnectAfter(
            wait, waiters, [&] { return server.connections() > c.connections; },
            [&] {
              ASSERT_EQ(server.connections(), k + 1) << "connections at " << fakeMs << " ms";
              EXPECT_FALSE(server.waitForConnections(k + 2, kQuiet));
            }));
        fakeMs += wait;
      }
      ASSERT_TRUE(server.waitForConnections(k + 2, kLimit)) << "after " << fakeMs << " ms";
      EXPECT_EQ(server.connections(), k + 2);
    }
    // The last loss spends the budget: the session ends in error, and
    // nothing connects any more.
    ASSERT_TRUE(rig.waitForEnd()) << testing::PrintToString(rig.page->states());
    EXPECT_EQ(rig.state(), viewer::StateError);
    EXPECT_EQ(rig.manager->getError(rig.handle), QovViewerErrorDisconnected);
    EXPECT_EQ(rig.page->stops(), 1);
    EXPECT_EQ(fakeMs, c.connections > 1 ? 1225000u : 0u);
    rig.clock->advanceMs(60000);
    EXPECT_FALSE(server.waitForConnections(c.connections + 1, kQuiet));
    EXPECT_EQ(rig.page->count(viewer::StateReconnecting), c.connections - 1);
  }
}

}  // namespace

// Whole sessions through the viewer thread: how each one ends, and that the
// application hears of its end exactly once, last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session/PipeServer.h"
#include "support/session/ViewerSession.h"

namespace {

using support::PipeServer;
using support::TestApplication;
using support::ViewerSession;

// Thread-started first, error last, each once.
void expectBracketed(const ViewerSession& session) {
  const std::vector<std::string> outline = session.outline();
  ASSERT_FALSE(outline.empty());
  EXPECT_EQ(outline.front(), "threadStarted");
  EXPECT_EQ(outline.back().rfind("error ", 0), 0u) << outline.back();
  size_t errors = 0, started = 0;
  for (const std::string& line : outline) {
    errors += line.rfind("error ", 0) == 0;
    started += line == "threadStarted";
  }
  EXPECT_EQ(errors, 1u);
  EXPECT_EQ(started, 1u);
}

TEST(SessionOutcomes, ConnectsOverThePipeAndEndsDisconnectedWhenTheServerCloses) {
  PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(),
                    [](rfbserver::ServerSession4& s) {
                      ASSERT_EQ(s.handshake(), rfbserver::HandshakeOutcome::Ready);
                      s.close();
                    });
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
  EXPECT_EQ(session.app().count(TestApplication::kServerInit), 1u);
  expectBracketed(session);
  EXPECT_TRUE(server.join());
  EXPECT_EQ(server.error(), "");
}

}  // namespace

// The host program end to end when the server fails it: a connection lost
// and won back, lost for good, closed with a reason, and malformed server
// data. Each row checks the exit status, the lines a person reads, the
// picture, and the process's threads and descriptors back where they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rfbserver/Malformed.h"
#include "support/session/LoopbackDemoServer.h"
#include "tools/host/HostFixture.h"

namespace {

using namespace hosttest;
namespace step = rfbserver::step;
using rfbserver::Malformed;
using rfbserver::RectSpec;

const rfbserver::Rect kWhole{0, 0, kWidth, kHeight};

// The thread count once a first host run has started whatever stays for the
// life of the process.
int gThreadBaseline = -1;

class HostFailure : public HostEndToEnd {
 protected:
  // Runs the host against the connections served by `bodies` in turn, then
  // checks that every socket it opened is closed and every thread it started
  // ended.
  int runAgainst(const rfbserver::ServerConfig& config,
                 const std::vector<support::SessionServer::Body>& bodies) {
    const int descriptors = entries("/proc/self/fd");
    int status;
    {
      support::TcpServer server(config, rfbserver::Dialect4Config(), bodies);
      status = run(server.port());
    }
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    if (gThreadBaseline >= 0) {
      EXPECT_EQ(entriesBackTo("/proc/self/task", gThreadBaseline), gThreadBaseline);
    } else {
      gThreadBaseline = entries("/proc/self/task");
    }
    return status;
  }

  // Whether the output shows these lines in this order.
  bool saidInOrder(const std::vector<std::string>& lines) const {
    size_t at = 0;
    for (const std::string& line : lines) {
      at = out.str().find(line, at);
      if (at == std::string::npos) return false;
      at += line.size();
    }
    return true;
  }

  int times(const std::string& line) const {
    int count = 0;
    for (size_t at = out.str().find(line); at != std::string::npos;
         at = out.str().find(line, at + 1))
      ++count;
    return count;
  }

  void setScript(const std::string& text) {
    options.scriptFile = text.empty() ? "" : dir_ + "/script";
    if (!text.empty()) std::ofstream(options.scriptFile) << text;
  }

  std::shared_ptr<std::atomic<int>> served = std::make_shared<std::atomic<int>>(0);
};

// Once the host shows the desktop and its script's key arrives: an update
// cut off inside its pixels.
rfbserver::Script4 droppedMidUpdate() {
  return {step::CloseAfter{300}, step::Update{{RectSpec::pixels(0, kWhole)}, {}}};
}

rfbserver::Script4 closedWith(const std::string& reason) {
  return {rfbserver::step4::ConnClose{reason}};
}

// A 4.x connection lost after the desktop was shown is won back without
// asking the page again, and the picture is the new connection's; a 3.8 one
// is not, and the session ends in error.
TEST_F(HostFailure, ALostConnectionIsWonBackOnlyOnA4xServer) {
  struct Case {
    const char* name;
    int major, minor;
    rfbserver::Script4 onKey;
    int status;
    std::vector<std::string> lines;
    int connections;
  } cases[] = {
      {"4.1 dropped mid-update", 4, 1, droppedMidUpdate(), host::kExitDone,
       {"state 17 StateConnected", "state 18 StateReconnecting", "state 17 StateConnected",
        "state 20 StateDisconnected"},
       2},
      {"4.1 closed with a reason other than idleness", 4, 1, closedWith("Restarting"),
       host::kExitDone,
       {"state 17 StateConnected", "state 18 StateReconnecting", "state 17 StateConnected",
        "state 20 StateDisconnected"},
       2},
      {"3.8 dropped mid-update", 3, 8, droppedMidUpdate(), host::kExitSessionFailed,
       {"state 17 StateConnected", "state 21 StateError",
        "error: StateError, getError 9, getBearerError"},
       1},
  };
  options.allowUnencrypted = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(options.outFile.c_str());
    *served = 0;
    // Won back, the picture waits for the new connection's update.
    setScript(c.connections > 1 ? "key 65\nstate 18\nstate 17\nupdates 1\n" : "key 65\nstate 21\n");
    const int status =
        runAgainst(support::serverConfig(c.major, c.minor, kWidth, kHeight),
                   {patternAfter({}, 9, served, c.onKey), patternAfter({}, 0, served)});
    EXPECT_EQ(status, c.status) << out.str();
    EXPECT_TRUE(saidInOrder(c.lines)) << out.str();
    EXPECT_EQ(served->load(), c.connections);
    if (c.status == host::kExitDone) {
      EXPECT_FALSE(said("error:")) << out.str();
      // The security question is not asked again.
      EXPECT_EQ(times("state 15 StateSecurityNegotiated"), 1) << out.str();
      expectPatternSaved();
    } else {
      EXPECT_FALSE(said("state 18")) << out.str();
    }
  }
}

// A server that closes the connection with a reason: the reason is in the
// one line that ends the run.
TEST_F(HostFailure, AServersReasonForClosingIsInTheErrorLine) {
  struct Case {
    const char* name;
    int major, minor;
    bool refuse;
    rfbserver::Script4 onKey;
    const char* line;
  } cases[] = {
      {"4.1 closed for idleness", 4, 1, false, closedWith("Idle timeout"),
       "error: StateError, getError 12, getBearerError 0, the server's reason: \"Idle "
       "timeout\""},
      {"3.8 refused", 3, 8, true, {},
       "error: StateError, getError 12, getBearerError 0, the server's reason: \"too many "
       "viewers\""},
  };
  options.allowUnencrypted = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rfbserver::ServerConfig config = support::serverConfig(c.major, c.minor, kWidth, kHeight);
    config.refuse = c.refuse;
    config.refuseReason = "too many viewers";
    setScript(c.refuse ? "" : "key 65\nstate 21\n");
    EXPECT_EQ(runAgainst(config, {patternAfter({}, 0, served, c.onKey)}), host::kExitSessionFailed)
        << out.str();
    EXPECT_TRUE(said("state 21 StateError")) << out.str();
    EXPECT_TRUE(said(c.line)) << out.str();
    EXPECT_FALSE(said("state 18")) << out.str();
  }
}

// Malformed server data ends the session in error with one clear line and
// the failure status; nothing crashes and nothing is left running.
TEST_F(HostFailure, MalformedServerDataIsOneClearLineAndAFailureStatus) {
  const rfbserver::PixelFormat format = rfbserver::PixelFormat::rgb888();
  struct Case {
    const char* name;
    step::Update update;
    std::vector<uint8_t> bytes;  // a whole message instead of the update
  } cases[] = {
      {"a rectangle outside the desktop",
       {{Malformed::rawRect(rfbserver::Rect{kWidth - 4, 0, 8, 8}, format)}, {}}, {}},
      {"an unknown encoding", {{Malformed::unknownEncoding(12345, kWhole)}, {}}, {}},
      {"a cursor too large", {{Malformed::cursorSize(65535, 65535)}, {}}, {}},
      {"ZRLE data that does not inflate",
       {{RectSpec::verbatim(rfbserver::encoding::kZRLE, kWhole, Malformed::zlibGarbage())}, {}},
       {}},
      {"TRLE runs past the tile",
       {{RectSpec::verbatim(rfbserver::encoding::kTRLE, rfbserver::Rect{0, 0, 16, 16},
                            Malformed::trleRunTooLong(format, 16, 16))},
        {}},
       {}},
      {"an unknown message type", {}, Malformed::messageType(99)},
      {"colour map entries past the map", {}, Malformed::colourMapEntries(250, 20)},
  };
  options.allowUnencrypted = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rfbserver::Script4 first = {step::AwaitMessage{kUpdateRequest}};
    if (c.bytes.empty()) {
      first.push_back(c.update);
    } else {
      first.push_back(step::Bytes{c.bytes});
    }
    EXPECT_EQ(runAgainst(support::serverConfig(3, 8, kWidth, kHeight),
                         {patternAfter(first, 0, served)}),
              host::kExitSessionFailed)
        << out.str();
    EXPECT_TRUE(said("state 21 StateError")) << out.str();
    EXPECT_TRUE(said("error: StateError, getError 45, getBearerError 0")) << out.str();
    EXPECT_FALSE(saved());
  }
}

// A 4.x server that drops every connection right after letting the client
// in (rfb-test-server --drop-after-init): the host comes back after waits
// that grow by a second each time (0, 1, 2 ... s), never at once over and
// over. In three seconds that is four connections at most, where a client
// that hammers the server makes hundreds.
TEST_F(HostFailure, AServerThatDropsEveryConnectionIsNotHammered) {
  support::LoopbackDemoServer server(
      {"--version", "4.1", "--geometry", "64x64", "--still", "--drop-after-init"});
  options.allowUnencrypted = true;
  options.timeout = 3;
  EXPECT_EQ(run(server.port()), host::kExitTimedOut) << out.str();
  EXPECT_GE(server.connections(), 2) << out.str();
  EXPECT_LE(server.connections(), 4) << out.str();
  EXPECT_TRUE(saidInOrder({"state 18 StateReconnecting", "rfb-host: timed out"})) << out.str();
  EXPECT_FALSE(said("state 17")) << out.str();
}

}  // namespace

// The host program end to end when the server fails it: a connection lost
// and won back, lost for good, closed with a reason, cut during the
// handshake, and malformed server data. Each row checks the exit status, the
// lines a person reads, the picture, and the process's threads and
// descriptors back where they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rfbserver/Listener.h"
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
  // No thread the run started is left. The first run's count may still hold
  // a thread on its way out (a sanitizer's, the manager's end), so the
  // baseline is the lowest count seen.
  static void expectThreadsBack() {
    if (gThreadBaseline < 0) {
      gThreadBaseline = entries("/proc/self/task");
      return;
    }
    const int threads = entriesBackTo("/proc/self/task", gThreadBaseline);
    EXPECT_LE(threads, gThreadBaseline);
    if (threads < gThreadBaseline) gThreadBaseline = threads;
  }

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
    expectThreadsBack();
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

  // Runs the host against a listener whose connections `handler` serves,
  // with the same checks as runAgainst.
  int runAgainst(const std::function<void(int fd)>& handler) {
    const int descriptors = entries("/proc/self/fd");
    int status;
    {
      rfbserver::Listener listener(0);
      std::thread serving([&] { listener.serve(handler); });
      status = run(listener.port());
      listener.stop();
      serving.join();
    }
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    expectThreadsBack();
    return status;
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
        "error: The connection to the server was lost. (error 9, bearer"},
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
       "error: The server closed the connection: Idle timeout (error 12, bearer 0)"},
      {"3.8 refused", 3, 8, true, {},
       "error: The server refused the connection: too many viewers (error 12, bearer 0)"},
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

// How a server cuts a connection: a FIN, a reset, or a half-close (its
// sending side shut while it goes on reading until the client goes).
enum class Cut { kFin, kReset, kHalfClose };

// One step of a handshake spoken by hand: bytes sent, then bytes read.
struct Exchange {
  std::vector<uint8_t> send;
  size_t read;
};

// Serves a connection with `steps`, then cuts it; the listener closes the
// descriptor after.
std::function<void(int fd)> cutAfter(std::vector<Exchange> steps, Cut cut) {
  return [steps, cut](int fd) {
    for (const Exchange& step : steps) {
      if (send(fd, step.send.data(), step.send.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(step.send.size()))
        return;
      std::vector<uint8_t> got(step.read);
      if (step.read > 0 && recv(fd, got.data(), got.size(), MSG_WAITALL) !=
                               static_cast<ssize_t>(got.size()))
        return;
    }
    if (cut == Cut::kReset) {
      const linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else if (cut == Cut::kHalfClose) {
      shutdown(fd, SHUT_WR);
      uint8_t byte;
      while (recv(fd, &byte, 1, 0) > 0) {
      }
    }
  };
}

// A connection cut before the desktop was shown is said with where it was
// cut: in the protocol's first messages, or once the security handshake has
// asked for the password.
TEST_F(HostFailure, ACutConnectionIsSaidWithWhereItWasCut) {
  const std::string version = "RFB 003.008\n";
  const Exchange versions{{version.begin(), version.end()}, 12};
  const Exchange passwordType{{1, 2}, 1};  // one type offered: the password
  const Exchange challenge{std::vector<uint8_t>(16, 0), 16};
  const std::string handshake = "The connection was cut during the handshake.";
  const std::string security = "The connection was cut during the security handshake.";
  struct Case {
    const char* name;
    std::vector<Exchange> steps;
    Cut cut;
    std::string sentence;
    bool askedPassword;
  } cases[] = {
      {"accepted, then a FIN", {}, Cut::kFin, handshake, false},
      {"accepted, then a reset", {}, Cut::kReset, handshake, false},
      {"accepted, then half-closed", {}, Cut::kHalfClose, handshake, false},
      {"after the versions, a reset", {versions}, Cut::kReset, handshake, false},
      {"after the security type, a FIN", {versions, passwordType}, Cut::kFin, handshake, false},
      {"after the password, a FIN", {versions, passwordType, challenge}, Cut::kFin, security, true},
      {"after the password, half-closed", {versions, passwordType, challenge}, Cut::kHalfClose,
       security, true},
  };
  options.allowUnencrypted = true;
  options.passwordFile = dir_ + "/password";
  std::ofstream(options.passwordFile) << "secret\n";
  ASSERT_EQ(chmod(options.passwordFile.c_str(), 0600), 0);  // private, or refused
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runAgainst(cutAfter(c.steps, c.cut)), host::kExitSessionFailed) << out.str();
    EXPECT_TRUE(said("error: " + c.sentence + " (error 9, bearer 6)")) << out.str();
    EXPECT_EQ(said("state 14 StateAuthenticating"), c.askedPassword) << out.str();
    EXPECT_FALSE(saved());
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
    EXPECT_TRUE(said("error: The server sent data this viewer cannot read. (error 45, bearer 0)"))
        << out.str();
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

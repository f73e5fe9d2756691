// rfb-host --web itself, run as a program: it prints the page's address with
// the token, serves the built-in page, lets a page holding the token drive
// the module ("connect" to the test server, the questions answered, frame
// messages arriving one per report and bringing the page's canvas to the
// server's picture), ends that
// page's session when its socket closes, gives the next page a fresh
// instance, and leaves with status 0 on Ctrl-C, closing the page's socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "support/web/PageClient.h"
#include "support/web/PageModel.h"
#include "tools/host/HostFixture.h"

extern char** environ;

namespace {

using hosttest::kHeight;
using hosttest::kWidth;
using support::PageClient;

constexpr int kPatienceMs = 20000;  // only a hung program takes this long

// The program with its standard output on a pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool started() const { return pid_ > 0; }

  // The next line of its output, or what came before the end or the wait.
  std::string readLine() {
    std::string line;
    char c = 0;
    pollfd ready{out_, POLLIN, 0};
    while (poll(&ready, 1, kPatienceMs) == 1 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  void signal(int number) { kill(pid_, number); }

  // Its exit status, or -1 when it did not end in time (it is then killed).
  int exitStatus() {
    const pid_t pid = pid_;
    auto ended = std::async(std::launch::async, [pid] {
      int status = 0;
      return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    });
    if (ended.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready) {
      kill(pid_, SIGKILL);
      ended.wait();
      pid_ = 0;
      return -1;
    }
    pid_ = 0;
    return ended.get();
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

std::string viewReport(int width, int height) {
  std::string report(1, '\x02');
  for (const int v : {0, 0, width, height})
    for (int i = 0; i < 4; ++i) report += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
  return report;
}

// Whether the page's canvas shows the pattern.
bool showsPattern(const support::pagemodel::Canvas& canvas) {
  if (canvas.width != kWidth || canvas.height != kHeight) return false;
  const rfbserver::Image expected = hosttest::pattern();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = &canvas.rgba[4 * (static_cast<std::size_t>(y) * kWidth + x)];
      if (rfbserver::rgb(p[0], p[1], p[2], 0) != (expected.at(x, y) & 0xffffff)) return false;
    }
  }
  return true;
}

class HostWebProgram : public hosttest::HostEndToEnd {};

// Drives `page` to the server at `port` until the server's picture and
// state 17 have both come: connect, start, the questions answered.
void driveToThePicture(PageClient& page, int port) {
  page.sendText(R"({"request":"connect","address":"127.0.0.1","port":)" + std::to_string(port) +
                R"(,"username":"","signature":"","quality":0,"rsaKey":")" +
                support::clientKeyHex() + R"("})");
  page.sendText(R"({"request":"start","args":[]})");

  // The picture can reach the page before the state that the session is
  // connected: a paint may show pixels already decoded into the frame before
  // the update's region is announced. Both are awaited.
  std::vector<int> states;
  support::pagemodel::Canvas canvas;
  int frames = 0;
  bool pictured = false;
  while ((!pictured || std::find(states.begin(), states.end(), 17) == states.end()) &&
         frames < 100) {
    const auto message = page.read();
    ASSERT_TRUE(message) << "the page's socket closed";
    if (!message->text) {
      ++frames;
      support::pagemodel::Frame frame;
      EXPECT_EQ(support::pagemodel::draw(reinterpret_cast<const std::uint8_t*>(message->data.data()),
                                         message->data.size(), &canvas, &frame),
                "");
      pictured = showsPattern(canvas);
      page.sendBinary("\x01");  // drawn: the next frame may come
      continue;
    }
    Json::Value value;
    ASSERT_TRUE(Json::Reader().parse(message->data, value)) << message->data;
    const Json::Value& args = value["args"];
    if (value["name"] == "onSizeChanged") {
      page.sendBinary(viewReport(args[0].asInt(), args[1].asInt()));
    } else if (value["name"] == "onStateChanged") {
      states.push_back(args[0].asInt());
      if (states.back() == 13) page.sendText(R"({"request":"setCredentials","args":["","secret"]})");
      if (states.back() == 15) page.sendText(R"({"request":"setAcceptSecurity","args":[true]})");
      ASSERT_LT(states.back(), 20) << "the session ended";
    }
  }
  EXPECT_TRUE(pictured) << frames << " frames, none showing the server's picture";
  EXPECT_NE(std::find(states.begin(), states.end(), 17), states.end());
}

TEST_F(HostWebProgram, ServesThePageThatDrivesTheModuleAndEndsOnCtrlC) {
  rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
  config.security = {hosttest::kPassword};
  config.password = rfbserver::Secret("secret");
  hosttest::PatternServer first(config);
  hosttest::PatternServer second(config);

  Program host({QV_RFB_HOST, "--web", "--key-file", options.keyFile, "--known-servers",
                options.knownServersFile});
  ASSERT_TRUE(host.started());
  const std::string line = host.readLine();
  std::smatch url;
  ASSERT_TRUE(std::regex_match(
      line, url, std::regex(R"(rfb-host: page at http://127\.0\.0\.1:(\d+)/#([0-9a-f]{64}))")))
      << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(url[1].str()));
  const std::string token = url[2].str();

  // The built-in page, under the bridge's policy.
  for (const char* path : {"/", "/input.js", "/frames.js", "/page.js", "/page.css", "/icon.svg"}) {
    const auto response = PageClient::request(
        port, std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                  std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->result_int(), 200) << path;
    EXPECT_FALSE(response->body().empty()) << path;
    EXPECT_NE((*response)["Content-Security-Policy"], "") << path;
  }

  auto closed = std::chrono::steady_clock::now();
  {
    PageClient page(port);
    ASSERT_TRUE(page.open(token));
    driveToThePicture(page, first.port());
    closed = std::chrono::steady_clock::now();
  }
  // The page has gone, as a tab closed: its instance goes, and with it the
  // session, so the server sees its client leave within a second.
  EXPECT_TRUE(first.join(std::chrono::milliseconds(kPatienceMs)));
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1));

  // The next page gets a fresh instance.
  PageClient page(port);
  ASSERT_TRUE(page.open(token));
  driveToThePicture(page, second.port());

  host.signal(SIGINT);
  EXPECT_EQ(host.exitStatus(), 0);
  while (page.read()) {
  }  // the socket ends with the program
  EXPECT_TRUE(second.join(std::chrono::milliseconds(kPatienceMs)));
}

}  // namespace

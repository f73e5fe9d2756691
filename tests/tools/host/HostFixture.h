// The host program's end-to-end fixture: the test server with a known
// pattern, a temporary folder with the test key, the host run in process with
// a scripted prompter, and readings of threads and descriptors.
#ifndef TESTS_TOOLS_HOST_HOSTFIXTURE_H
#define TESTS_TOOLS_HOST_HOSTFIXTURE_H

#include <dirent.h>
#include <netdb.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/HostOptions.h"
#include "host/HostRun.h"
#include "pp/PosixTcpSocketBackend.h"
#include "rfbserver/Image.h"
#include "support/files/TempFolder.h"
#include "support/session/TcpServer.h"
#include "support/session/TestKeys.h"
#include "tools/host/ScriptedPrompter.h"
#include "toolbase/KeyFile.h"
#include "toolbase/PngFile.h"

namespace hosttest {

inline constexpr int kWidth = 48, kHeight = 32;
inline constexpr int kUpdateRequest = 3;
inline const rfbserver::SecurityOffer kNone{1, rfbserver::AuthKind::None};
inline const rfbserver::SecurityOffer kPassword{2, rfbserver::AuthKind::Password};

// `seed` tells the pictures of different servers apart.
inline rfbserver::Image pattern(int seed = 0) {
  rfbserver::Image image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      image.set(x, y, rfbserver::rgb(x * 5 + seed, y * 7, ((x ^ y) + seed * 3) & 255));
  return image;
}

// Serves `image` whole in `encoding` for every update request until the
// client goes.
inline void serveImage(rfbserver::ServerSession4& s, const rfbserver::MessageLog& log,
                       const rfbserver::Image& image, std::int32_t encoding = 0,
                       const rfbserver::EncodeOptions& options = {}) {
  s.run(rfbserver::Script4{rfbserver::step::SetImage{image}});
  for (size_t seen = 0;;) {
    const std::vector<rfbserver::RectSpec> rects = {rfbserver::RectSpec::pixels(
        encoding, rfbserver::Rect{0, 0, image.width(), image.height()}, options)};
    s.run(rfbserver::Script4{rfbserver::step::AwaitMessage{kUpdateRequest},
                             rfbserver::step::Update{rects, {}}});
    const size_t now = log.ofType(kUpdateRequest).size();
    if (now == seen) return;  // the client went
    seen = now;
  }
}

// The test server with the pattern, sent whole for every update request
// until the client goes: a session paints whatever update arrives after its
// questions were answered. It serves `connections` successive connections
// on its one port, as runs of the host against one server.
class PatternServer {
 public:
  explicit PatternServer(const rfbserver::ServerConfig& config,
                         const rfbserver::Dialect4Config& dialect = rfbserver::Dialect4Config(),
                         int seed = 0, int connections = 1)
      : seed_(seed),
        server_(config, dialect,
                std::vector<support::SessionServer::Body>(
                    connections, [this](rfbserver::ServerSession4& s) { serve(s); })) {}

  int port() const { return server_.port(); }
  // Waits for the client (every connection's) to have gone.
  bool join(std::chrono::milliseconds timeout) { return server_.join(timeout); }
  const rfbserver::MessageLog& log() const { return server_.log(); }
  // Input the client sent: keys, pointer, clipboard.
  size_t inputCount() const {
    return log().ofType(4).size() + log().ofType(5).size() + log().ofType(6).size();
  }

 private:
  void serve(rfbserver::ServerSession4& s) {
    if (s.handshake() == rfbserver::HandshakeOutcome::Ready) serveImage(s, log(), pattern(seed_));
  }

  const int seed_;
  support::TcpServer server_;
};

// Entries of a /proc/self folder: descriptors, threads.
inline int entries(const char* path) {
  int count = 0;
  if (DIR* dir = opendir(path)) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// The count of `path`'s entries once it is back to `baseline` or below, or the last
// reading after two seconds: a joined thread can stay listed for a moment
// while the kernel finishes reaping it.
inline int entriesBackTo(const char* path, int baseline) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = entries(path);
  while (count > baseline && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = entries(path);
  }
  return count;
}

// A loopback port nobody listens on (bound, then closed).
inline int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  close(fd);
  return ntohs(address.sin_port);
}

class HostEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // The test key: making one per run is slow.
    toolbase::writeKeyFile(dir_ + "/key", support::clientKeyHex().c_str());
    options.host = "127.0.0.1";
    options.keyFile = dir_ + "/key";
    options.knownServersFile = dir_ + "/known";
    options.outFile = dir_ + "/frame.png";
    options.timeout = 20;
  }
  void TearDown() override { EXPECT_TRUE(folder_.remove()); }

  int run(int port) {
    options.port = port;
    out.str("");
    host::HostRun hostRun(options, prompter, out);
    return hostRun.run();
  }
  bool saved() const { return access(options.outFile.c_str(), F_OK) == 0; }
  void expectPatternSaved(int seed = 0) {
    ASSERT_TRUE(saved()) << out.str();
    const toolbase::RgbaImage got = toolbase::readPng(options.outFile);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    const rfbserver::Image expected = pattern(seed);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t e = expected.at(x, y);
        const std::uint8_t* p = got.at(x, y);
        if ((p[0] != ((e >> 16) & 255) || p[1] != ((e >> 8) & 255) || p[2] != (e & 255)) &&
            ++wrong <= 3)
          ADD_FAILURE() << x << "," << y << std::hex << ": " << e;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  bool said(const std::string& text) const { return out.str().find(text) != std::string::npos; }

  host::HostOptions options;
  ScriptedPrompter prompter;
  std::ostringstream out;
  support::TempFolder folder_{"hosttest"};
  const std::string& dir_ = folder_.path();
};

}  // namespace hosttest


namespace hosttest {

// A server body for successive connections: the handshake, `first` (say,
// malformed data), then the pattern of `seed` sent whole for each update
// request until the client goes, or until the client's first key event,
// which runs `onKey` (a drop, a close) and ends the connection's serving.
// `served` counts its handshakes.
inline support::SessionServer::Body patternAfter(rfbserver::Script4 first, int seed,
                                                 std::shared_ptr<std::atomic<int>> served,
                                                 rfbserver::Script4 onKey = {}) {
  return [first, seed, served, onKey](rfbserver::ServerSession4& s) {
    if (s.handshake() != rfbserver::HandshakeOutcome::Ready) return;
    ++*served;
    s.run(first);
    s.run(rfbserver::Script4{rfbserver::step::SetImage{pattern(seed)}});
    for (rfbserver::ClientMessage m; s.readClientMessage(&m);) {
      if (m.type == kUpdateRequest) {
        s.sendUpdate({rfbserver::RectSpec::pixels(0, rfbserver::Rect{0, 0, kWidth, kHeight})});
      } else if (m.type == 4 && !onKey.empty()) {
        s.run(onKey);
        return;
      }
    }
  };
}

}  // namespace hosttest

#endif  // TESTS_TOOLS_HOST_HOSTFIXTURE_H

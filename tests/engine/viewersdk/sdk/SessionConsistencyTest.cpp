// What the application sees stays consistent whatever the server's bytes
// and the application's threads do, through the function table:
//
// - the changed rectangles an update reports lie inside the frame the
//   application was last told of, also when the desktop shrinks inside the
//   update that drew them;
// - the frame is cleared before anything after ServerInit is drawn, so
//   ServerInit and an update in one read show the update, as split
//   delivery does;
// - setting the frame buffer's alpha mask from two application threads
//   while sessions start draws with a valid format throughout (run under
//   ThreadSanitizer), and a refused mask logs a line that says so.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "TableSession.h"
#include "rfbserver/RectEncoder.h"
#include "support/bearers/PipePeer.h"
#include "support/session/PipeServer.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace session_consistency_test {

namespace {

using rfbserver::RectSpec;
using support::PipePeer;
using support::PipeServer;
using support::TestApplication;
using tablesession::TableSession;
namespace enc = rfbserver::encoding;
namespace step = rfbserver::step;

constexpr int kUpdateRequest = 3;

// "left,top-right,bottom" of each rectangle of an "updateEnd" line.
struct Box {
  int left, top, right, bottom;
};
std::vector<Box> boxesOf(const std::string& args) {
  std::vector<Box> boxes;
  size_t at = args.find(' ');
  while (at != std::string::npos) {
    Box b{};
    if (sscanf(args.c_str() + at + 1, "%d,%d-%d,%d", &b.left, &b.top, &b.right, &b.bottom) == 4)
      boxes.push_back(b);
    at = args.find(' ', at + 1);
  }
  return boxes;
}

struct ResizeCase {
  const char* tracking;
  bool split;
};

// ServerInit 56x56; one update draws Raw 10x10 at (40, 40), then shrinks the
// desktop to 6x10; the next draws nothing.
TEST(SessionConsistency, UpdateEndRectanglesLieInsideTheFrameAfterAResizeInTheSameUpdate) {
  const ResizeCase cases[] = {
      {"full", false}, {"full", true}, {"bounding", false}, {"bounding", true}};
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.tracking) + (c.split ? ", split" : ", whole"));
    rfbserver::Script4 script = {step::AwaitMessage{kUpdateRequest}};
    if (c.split) script.push_back(step::Split{{1, 2, 3, 5, 8}, {}});
    step::Update update;
    update.rects = {RectSpec::pixels(enc::kRaw, rfbserver::Rect{40, 40, 10, 10}),
                    RectSpec::desktopSize(6, 10)};
    script.push_back(update);
    // Then an update that draws nothing: its box is empty, and in the frame.
    script.push_back(step::Update{});
    script.push_back(step::Drain{});
    PipeServer server(support::serverConfig(3, 8, 56, 56), rfbserver::Dialect4Config(),
                      PipeServer::handshakeThen(script));
    TableSession session(TableSession::Options::sized(56, 56));
    ASSERT_TRUE(session.set("InvalidRegionTracking", c.tracking));
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitUpdates(2));
    ASSERT_EQ(session.app().lines(TestApplication::kDesktopResize),
              std::vector<std::string>{"desktopResize 6x10"});
    for (const TestApplication::Call& call :
         session.app().callsOf(TestApplication::kFrameBufferUpdateEnd)) {
      SCOPED_TRACE(call.args);
      for (const Box& b : boxesOf(call.args)) {
        EXPECT_GE(b.left, 0);
        EXPECT_GE(b.top, 0);
        EXPECT_LE(b.right, 6);
        EXPECT_LE(b.bottom, 10);
      }
    }
  }
}

// A 3.8 server with no security, written by hand so that ServerInit and an
// update can share one read.
std::string u16(int v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
std::string u32(uint32_t v) {
  return u16(static_cast<int>(v >> 16)) + u16(static_cast<int>(v & 0xFFFF));
}

constexpr int kSide = 8;
constexpr uint32_t kColour = 0x3366CC;

// ServerInit of a kSide x kSide desktop in the application's own format
// (32 bits, little-endian, red at 16), then an update filling it with Raw.
std::string serverInitAndUpdate() {
  std::string bytes = u16(kSide) + u16(kSide);
  bytes += std::string{32, 24, 0, 1} + u16(255) + u16(255) + u16(255) + std::string{16, 8, 0};
  bytes += std::string(3, '\0') + u32(4) + "init";
  bytes += std::string{0, 0} + u16(1) + u16(0) + u16(0) + u16(kSide) + u16(kSide) + u32(0);
  for (int i = 0; i < kSide * kSide; ++i)
    bytes += std::string{static_cast<char>(kColour & 0xFF), static_cast<char>((kColour >> 8) & 0xFF),
                         static_cast<char>(kColour >> 16), 0};
  return bytes;
}

TEST(SessionConsistency, TheFrameIsClearedBeforeAnythingAfterServerInitIsDrawn) {
  const std::string after = serverInitAndUpdate();
  const size_t serverInit = 24 + 4;
  struct Delivery {
    const char* name;
    std::vector<size_t> pieces;  // sizes; the rest in one piece
  };
  const Delivery deliveries[] = {
      {"ServerInit and the update in one read", {}},
      {"ServerInit, then the update", {serverInit}},
      {"seven bytes a read", std::vector<size_t>(after.size() / 7, 7)},
  };
  for (const Delivery& d : deliveries) {
    SCOPED_TRACE(d.name);
    PipePeer peer;
    TableSession session(TableSession::Options::sized(kSide, kSide));
    ASSERT_TRUE(session.setSecurityTypes({1}) == QovViewerErrorNone);
    ASSERT_EQ(session.start(peer.commandString()), QovViewerErrorNone);
    peer.send("RFB 003.008\n");
    ASSERT_TRUE(peer.waitReceived(12));
    peer.send(std::string{1, 1});
    ASSERT_TRUE(peer.waitReceived(13));
    peer.send(std::string(4, '\0'));
    ASSERT_TRUE(peer.waitReceived(14));  // ClientInit
    size_t at = 0;
    for (size_t n : d.pieces) {
      peer.send(after.substr(at, n));
      at += n;
    }
    peer.send(after.substr(at));
    // Both: the clear belongs to the end of the session's establishment.
    ASSERT_TRUE(session.waitUpdates(1));
    ASSERT_TRUE(session.waitEstablished());
    EXPECT_EQ(session.pixel(0, 0), kColour);
    EXPECT_EQ(session.pixel(kSide - 1, kSide - 1), kColour);
    session.destroy();
  }
}

// Two application threads set the alpha mask, valid and refused in turn,
// while sessions start and draw.
TEST(SessionConsistency, AlphaMaskSetFromTwoThreadsWhileSessionsStartKeepsTheFormatValid) {
  const rfbserver::Image image(32, 32, rfbserver::rgb(10, 200, 30));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("session " + std::to_string(round + 1));
    PipeServer server(support::serverConfig(3, 8, 32, 32), rfbserver::Dialect4Config(),
                      PipeServer::handshakeThen(
                          {step::SetImage{image}, step::AwaitMessage{kUpdateRequest},
                           step::Update{{RectSpec::pixels(enc::kRaw, {0, 0, 32, 32})}, {}},
                           step::Drain{}}));
    TableSession session(TableSession::Options::sized(32, 32));
    ASSERT_TRUE(session.set("Log", "*:30"));
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> calls[2] = {{0}, {0}};
    auto caller = [&](int first) {
      for (int i = first; !stop.load(); ++i) {
        ++calls[first];
        // Alpha in the free top byte, or overlapping green.
        const QovViewerError e =
            session.sdk().QovViewerSetFrameBufferAlphaMask(session.handle(), 255, i % 2 ? 8 : 24);
        if (e != (i % 2 ? QovViewerErrorInvalidParameter : QovViewerErrorNone)) ++unexpected;
      }
    };
    std::thread a(caller, 0), b(caller, 1);
    const QovViewerError started = session.start(server.commandString());
    const bool drawn = started == QovViewerErrorNone && session.waitUpdates(1);
    // On a loaded machine a caller may not have run yet: each calls at least
    // once, so the refusal below is always tried.
    while (calls[0].load() == 0 || calls[1].load() == 0) std::this_thread::yield();
    stop = true;
    a.join();
    b.join();
    ASSERT_EQ(started, QovViewerErrorNone);
    ASSERT_TRUE(drawn) << session.error();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(session.pixel(5, 5), 0x0AC81Eu);
    for (const std::string& text : session.app().logTexts()) {
      EXPECT_FALSE(text.empty());
    }
    EXPECT_TRUE(session.app().logged(
        "frame buffer alpha mask refused: maximum 255 at shift 8 does not fit the format"));
  }
}

}  // namespace

}  // namespace session_consistency_test

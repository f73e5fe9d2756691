// Scripted scenarios: splitting, pauses, gates, closing at a chosen point,
// awaiting client messages, malformed data, and the live desktop loop.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/DemoDesktop.h"
#include "rfbserver/Malformed.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;
using std::chrono::milliseconds;

const Bytes kBell = B()({2});
const Bytes kHello = B()({3, 0, 0, 0, 0, 0, 0, 5})("hello");

struct Fixture {
  MemoryTransport t;
  MessageLog log;
  std::vector<milliseconds> sleeps;
  ServerSession s;
  explicit Fixture(Bytes clientBytes = {}, ServerConfig c = ServerConfig{})
      : t(std::move(clientBytes)), s(std::move(c), &t, &t, &log) {
    s.setSleeper([this](milliseconds d) { sleeps.push_back(d); });
  }
};

TEST(ScriptTest, SplitSendsPiecesOfTheChosenSizesAcrossMessages) {
  Fixture f;
  f.s.run({step::Split{{1, 3}, milliseconds(5)}, step::Bell{}, step::CutText{"hello"}});
  EXPECT_EQ(f.t.output(), Bytes(B()(kBell)(kHello)));
  // Pieces of 1, 3, 1, 3 ... bytes follow the byte stream across messages.
  EXPECT_EQ(f.t.writeSizes(), (std::vector<size_t>{1, 3, 1, 3, 1, 3, 1, 1}));
  // A pause between pieces of one write, none after a write's last piece.
  EXPECT_EQ(f.sleeps.size(), 6u);
  EXPECT_EQ(f.sleeps[0], milliseconds(5));
}

TEST(ScriptTest, SplitWithNoSizesSendsWhole) {
  Fixture f;
  f.s.run({step::Split{{2}}, step::Split{{}}, step::CutText{"hello"}});
  EXPECT_EQ(f.t.writeSizes(), (std::vector<size_t>{13}));
}

TEST(ScriptTest, CloseAfterCutsTheStreamInsideAMessage) {
  Fixture f;
  f.s.run({step::Bell{}, step::CloseAfter{5}, step::CutText{"hello"}, step::Bell{}});
  EXPECT_EQ(f.t.output(), Bytes(B()(kBell)({3, 0, 0, 0, 0})));
  EXPECT_TRUE(f.t.closed());
}

TEST(ScriptTest, CloseEndsTheScenario) {
  Fixture f;
  f.s.run({step::Bell{}, step::Close{}, step::Bell{}});
  EXPECT_EQ(f.t.output(), kBell);
  EXPECT_TRUE(f.t.closed());
}

TEST(ScriptTest, PausesUseTheInjectedSleeper) {
  Fixture f;
  f.s.run({step::Bell{}, step::Pause{milliseconds(250)}, step::Bell{}});
  EXPECT_EQ(f.sleeps, (std::vector<milliseconds>{milliseconds(250)}));
  EXPECT_EQ(f.t.output(), Bytes(B()(kBell)(kBell)));
}

TEST(ScriptTest, OpenGatePassesAndShutGateTimesOut) {
  auto gate = std::make_shared<Gate>();
  gate->open();
  Fixture f;
  f.s.run({step::WaitGate{gate}, step::Bell{}});
  EXPECT_EQ(f.t.output(), kBell);
  Gate shut;
  EXPECT_THROW(shut.wait(milliseconds(1)), std::runtime_error);
}

TEST(ScriptTest, UpdateFollowsTheClientsRequestInItsPixelFormat) {
  // SetPixelFormat 3-3-2, SetEncodings Raw, then a request for 1 x 1.
  Bytes client = B()({0, 0, 0, 0})({8, 8, 0, 1, 0, 7, 0, 7, 0, 3, 5, 2, 0, 0, 0, 0})(
      {2, 0, 0, 1, 0, 0, 0, 0})({3, 0, 0, 0, 0, 0, 0, 1, 0, 1})({5, 1, 0, 0, 0, 0});
  ServerConfig c;
  c.width = 1;
  c.height = 1;
  Fixture f(client, c);
  f.s.run({step::Fill{Rect{0, 0, 1, 1}, rgb(255, 0, 0)},
           step::AwaitMessage{clientmsg::kFramebufferUpdateRequest},
           step::Update{{RectSpec::pixels(f.s.preferredEncoding(), Rect{0, 0, 1, 1})}, {}},
           step::Drain{}});
  EXPECT_EQ(dump(f.t.output()),
            dump(B()({0, 0, 0, 1})({0, 0, 0, 0, 0, 1, 0, 1})({0, 0, 0, 0})({0xE0})));
  ASSERT_EQ(f.log.size(), 4u);
  EXPECT_EQ(f.log.all()[3].type, clientmsg::kPointerEvent);
}

TEST(ScriptTest, MalformedDataOnDemand) {
  const PixelFormat pf = PixelFormat::rgb332();
  struct Case {
    const char* name;
    Bytes got;
    Bytes want;
  };
  const Case cases[] = {
      {"hextile subrectangle at x 15", Malformed::hextileSubrectOutside(pf),
       B()({0x0E, 0, 1, 1, 0xF0, 0x00})},
      {"run one longer than a 2x2 tile", Malformed::trleRunTooLong(pf, 2, 2), B()({128, 0, 4})},
      {"JRLE type 2", Malformed::jrleSegmentType(16, 2), B()({0, 16, 2})},
      {"negative cut text length", Malformed::cutText(-1, ""),
       B()({3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"cut text longer than announced", Malformed::cutText(2, "abc"),
       B()({3, 0, 0, 0, 0, 0, 0, 2})("abc")},
      {"colour map 250 + 7", Malformed::colourMapEntries(250, 7),
       B()({1, 0, 0, 250, 0, 7})(Bytes(42, 0))},
      {"unknown message type", Malformed::messageType(9), B()({9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.got), dump(c.want));
  }
}

TEST(ScriptTest, MalformedRectanglesGoOutAsTheyAre) {
  ServerConfig c;
  c.width = 4;
  c.height = 4;
  c.pixelFormat = PixelFormat::rgb332();
  Fixture f({}, c);
  f.s.run({step::Update{
      {Malformed::rawRect(Rect{3, 3, 2, 1}, PixelFormat::rgb332()),
       Malformed::copyFrom(Rect{0, 0, 2, 2}, 3, 0), Malformed::desktopSize(0, 600),
       Malformed::cursorSize(65535, 65535), Malformed::unknownEncoding(-224, Rect{0, 0, 1, 1})},
      uint16_t{9}}});
  EXPECT_EQ(dump(f.t.output()),
            dump(B()({0, 0, 0, 9})                                         // count says 9
                 ({0, 3, 0, 3, 0, 2, 0, 1, 0, 0, 0, 0})({0, 0})            // past the edge
                 ({0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 1})({0, 3, 0, 0})      // source past it
                 ({0, 0, 0, 0, 0, 0, 0x02, 0x58, 0xFF, 0xFF, 0xFF, 0x21})  // size 0 x 600
                 ({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x11})(
                     {0, 0, 0, 0, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0x20})));
  EXPECT_EQ(f.s.framebuffer().width(), 4);  // the bad DesktopSize left the image alone
}

TEST(ScriptTest, OversizedDesktopIsAnnouncedButNeverAllocated) {
  ServerConfig c;
  c.width = 65535;
  c.height = 65535;
  Fixture f(B()("RFB 003.008\n")({1})({1}), c);
  EXPECT_EQ(f.s.handshake(), HandshakeOutcome::Ready);
  EXPECT_THROW(f.s.framebuffer(), std::invalid_argument);
  EXPECT_THROW(Malformed::rawRect(Rect{0, 0, 65535, 65535}, PixelFormat::rgb888()),
               std::invalid_argument);
}

TEST(ScriptTest, LiveServingSendsOnlyWhatChanged) {
  // SetEncodings (Raw, cursor), a full request, then an incremental one.
  Bytes client = B()({2, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x11})(
      {3, 0, 0, 0, 0, 0, 0, 200, 0, 100})({3, 1, 0, 0, 0, 0, 0, 200, 0, 100});
  ServerConfig c;
  c.width = 200;
  c.height = 100;
  c.pixelFormat = PixelFormat::rgb332();
  Fixture f(client, c);
  int frames = 0;
  f.s.serveLive(
      [&](Image& frame) {
        ++frames;
        frame.fill(Rect{70, 65, 10, 3}, rgb(255, 255, 255));  // inside block (64, 64)
        return true;
      },
      DemoDesktop::cursor(), 0, 0);
  EXPECT_EQ(frames, 1);
  Bytes out = f.t.output();
  // First update: the cursor (12 x 18, mask 2 bytes a row), then the whole desktop.
  const size_t cursorBytes = 12 + 12 * 18 + 2 * 18;
  const size_t first = 4 + cursorBytes + 12 + 200 * 100;
  ASSERT_GT(out.size(), first);
  EXPECT_EQ(dump(Bytes(out.begin(), out.begin() + 4)), dump(B()({0, 0, 0, 2})));
  // Second update: one rectangle, the changed 64-pixel block of the second band.
  EXPECT_EQ(dump(Bytes(out.begin() + first, out.begin() + first + 16)),
            dump(B()({0, 0, 0, 1})({0, 64, 0, 64, 0, 64, 0, 36, 0, 0, 0, 0})));
  EXPECT_EQ(out.size(), first + 16 + 64 * 36);
}

TEST(ScriptTest, LiveServingGivesColourMapClientsTheirMap) {
  // SetPixelFormat (colour map, depth 6), SetEncodings (Raw), a full
  // request; then SetPixelFormat (depth 8) and a full request again.
  const Bytes pal6 = B()({0, 0, 0, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes pal8 = B()({0, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes request = B()({3, 0, 0, 0, 0, 0, 0, 4, 0, 2});
  Bytes client = B()(pal6)({2, 0, 0, 1, 0, 0, 0, 0})(request)(pal8)(request);
  ServerConfig c;
  c.width = 4;
  c.height = 2;
  Fixture f(client, c);
  Image& fb = f.s.framebuffer();
  for (int x = 0; x < 4; ++x) {
    fb.set(x, 0, rgb(255, 255, 255));
    fb.set(x, 1, rgb(0, 0, 255));
  }
  f.s.serveLive([](Image&) { return false; });
  const Bytes out = f.t.output();
  const size_t map6 = 6 + 64 * 6, update = 4 + 12 + 8, map8 = 6 + 256 * 6;
  ASSERT_EQ(out.size(), map6 + update + map8 + update);
  EXPECT_EQ(dump(Bytes(out.begin(), out.begin() + 6)), dump(B()({1, 0, 0, 0, 0, 64})));
  // Every index lies inside the map the client was given: white is not in
  // the first 64 entries of the 3-3-2 cube, so it takes the nearest there.
  for (size_t i = map6 + 16; i < map6 + update; ++i) EXPECT_LT(out[i], 64) << i;
  const size_t second = map6 + update;
  EXPECT_EQ(dump(Bytes(out.begin() + second, out.begin() + second + 6)),
            dump(B()({1, 0, 0, 0, 1, 0})));
  EXPECT_EQ(out[second + map8 + 16], 255);  // white: the last entry of the full cube
  EXPECT_EQ(out[second + map8 + 20], 3);    // blue
}

TEST(ScriptTest, DemoDesktopAnimates) {
  DemoDesktop d(320, 200);
  Image a(320, 200), b(320, 200), c(320, 200);
  d.render(1000, a);
  d.render(1100, b);
  d.render(1000, c);
  EXPECT_NE(a.pixels(), b.pixels());  // the counter moved on
  EXPECT_EQ(a.pixels(), c.pixels());  // a pure function of time
}

TEST(ScriptTest, DemoDesktopOfTheWholeScreenChangesItAllEveryFrame) {
  DemoDesktop d(320, 200, true);
  Image a(320, 200), b(320, 200);
  d.render(1000, a);
  d.render(1017, b);  // the next frame at 60 per second
  size_t same = 0;
  for (size_t i = 0; i < a.pixels().size(); ++i) same += a.pixels()[i] == b.pixels()[i];
  // Only inside the shapes and the counter's panel.
  EXPECT_LT(same, a.pixels().size() / 5);
}

}  // namespace
}  // namespace rfbserver

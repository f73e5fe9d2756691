// The line-speed estimator's arithmetic on a fake clock, and the timed
// connection around it: the loop step brackets passes, rectangles are
// measured between beginRect and endRect, and Sync pings carrying the
// line-speed id give the round trip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientWire.h"
#include "ConnectionRig.h"
#include "rdr/MemInStream.h"
#include "rfb/protocol/CConnWithTiming.h"
#include "rfb/protocol/CSecurity.h"
#include "rfb/protocol/LineSpeedEstimator.h"
#include "support/plat/ManualClock.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rfb/ProtocolHarness.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace line_speed_test {

namespace {

using clientwire::Bytes;
using clientwire::cat;
using support::ManualClock;

const int64_t kMs = 10000;  // ticks

// A stream whose position the test moves: enough zero bytes to skip over.
class Positions {
 public:
  Positions() : data_(1 << 20), in_(data_.data(), data_.size()) {}
  rdr::InStream* at(int64_t pos) {
    in_.reposition(pos);
    return &in_;
  }

 private:
  std::vector<uint8_t> data_;
  rdr::MemInStream in_;
};

TEST(LineSpeedEstimatorTest, NewEstimatorHasNothing) {
  ManualClock clock;
  rfb::LineSpeedEstimator e(&clock);
  EXPECT_EQ(e.getBandwidth(), 0);
  EXPECT_FALSE(e.hasEstimate());
  EXPECT_EQ(e.getRoundTripTime(), 0);
  EXPECT_EQ(e.timeTotal(), 350000);
  EXPECT_EQ(e.kbitTotal(), 0);
}

// A ping's round trip becomes the time base, clamped to 1..50 ms; the
// reported round trip is not clamped (a clock set back reads negative).
TEST(LineSpeedEstimatorTest, PingReplies) {
  struct Case {
    int64_t replyAfterTicks;
    int64_t timeTotal;
    int64_t roundTripMs;
  } cases[] = {
      {30 * kMs, 300000, 30},  {80 * kMs, 500000, 80},     {50 * kMs, 500000, 50},
      {1 * kMs, 10000, 1},     {5000, 10000, 0},           {0, 10000, 0},
      {-20 * kMs, 10000, -20}, {50 * kMs + 1, 500000, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replyAfterTicks);
    ManualClock clock;
    rfb::LineSpeedEstimator e(&clock);
    e.pingSent();
    clock.advanceTicks(c.replyAfterTicks);
    e.pingReply();
    EXPECT_EQ(e.timeTotal(), c.timeTotal);
    EXPECT_EQ(e.getRoundTripTime(), c.roundTripMs);
    EXPECT_EQ(e.kbitTotal(), 0);
  }
}

// One rectangle of `bytes`, arriving over `passes` loop passes with
// `waitMs` between consecutive passes.
void receiveRect(rfb::LineSpeedEstimator& e, ManualClock& clock, Positions& stream, int64_t bytes,
                 int passes, int64_t waitMs, bool* measured = nullptr) {
  static int64_t start = 0;
  start = (start + 1) % 1000;
  e.loopStart();
  e.beginRect(stream.at(start));
  for (int i = 1; i < passes; i++) {
    e.loopEnd();
    clock.advanceMs(waitMs);
    e.loopStart();
  }
  const bool counted = e.endRect(stream.at(start + bytes));
  e.loopEnd();
  if (measured) *measured = counted;
}

// Small rectangles are not measured; larger ones add bytes / 125 kbit and
// their waiting time, and the estimate never exceeds 500 ticks per kbit.
TEST(LineSpeedEstimatorTest, RectangleMeasurements) {
  struct Case {
    const char* name;
    int64_t pingMs;  // a ping first sets the time base (0: none)
    int64_t bytes;
    int passes;
    int64_t waitMs;
    bool measured;
    int64_t kbit;
    int64_t timeTotal;
  } cases[] = {
      {"1024 bytes never count", 0, 1024, 3, 100, false, 0, 350000},
      {"1025 bytes count when they waited", 0, 1025, 2, 10, true, 8, 350000 + 10 * kMs},
      {"5000 bytes in one pass do not count", 0, 5000, 1, 0, false, 0, 350000},
      {"8192 bytes in one pass do not count", 0, 8192, 1, 0, false, 0, 350000},
      {"8193 bytes in one pass count", 0, 8193, 1, 0, true, 65, 350000},
      {"9000 bytes in one pass, no time", 0, 9000, 1, 0, true, 72, 350000},
      {"9000 bytes after a 1 ms ping hit the cap", 1, 9000, 1, 0, true, 72, 36000},
      {"100,000 bytes over 0.4 s of waiting", 0, 100000, 3, 200, true, 800, 350000 + 4000000},
      {"waits between passes add up", 0, 100000, 5, 25, true, 800, 350000 + 100 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    Positions stream;
    rfb::LineSpeedEstimator e(&clock);
    if (c.pingMs) {
      e.pingSent();
      clock.advanceMs(c.pingMs);
      e.pingReply();
    }
    bool measured = false;
    receiveRect(e, clock, stream, c.bytes, c.passes, c.waitMs, &measured);
    EXPECT_EQ(measured, c.measured);
    EXPECT_EQ(e.kbitTotal(), c.kbit);
    EXPECT_EQ(e.timeTotal(), c.timeTotal);
  }
}

// Time outside rectangles is not waiting: a pass that ends between
// rectangles starts no clock.
TEST(LineSpeedEstimatorTest, IdleTimeBetweenRectanglesIsNotCounted) {
  ManualClock clock;
  Positions stream;
  rfb::LineSpeedEstimator e(&clock);
  receiveRect(e, clock, stream, 100000, 2, 100);
  e.loopStart();
  e.loopEnd();
  clock.advanceMs(5000);
  receiveRect(e, clock, stream, 100000, 2, 100);
  EXPECT_EQ(e.kbitTotal(), 1600);
  EXPECT_EQ(e.timeTotal(), 350000 + 200 * kMs);
  EXPECT_EQ(e.getBandwidth(), 1600 * 10000000LL / (350000 + 200 * kMs));
}

// An estimate over more than a second is shortened to one second at the
// next rectangle, keeping its ratio.
TEST(LineSpeedEstimatorTest, LongHistoryIsRescaledToOneSecond) {
  ManualClock clock;
  Positions stream;
  rfb::LineSpeedEstimator e(&clock);
  // 500,000 bytes = 4000 kbit over 350000 + 19,650,000 = 20,000,000 ticks.
  receiveRect(e, clock, stream, 500000, 2, 1965);
  ASSERT_EQ(e.kbitTotal(), 4000);
  ASSERT_EQ(e.timeTotal(), 20000000);
  EXPECT_EQ(e.getBandwidth(), 2000);
  e.beginRect(stream.at(0));
  EXPECT_EQ(e.kbitTotal(), 2000);
  EXPECT_EQ(e.timeTotal(), 10000000);
  EXPECT_EQ(e.getBandwidth(), 2000);
  // Exactly one second is left alone.
  e.beginRect(stream.at(0));
  EXPECT_EQ(e.timeTotal(), 10000000);
}

TEST(LineSpeedEstimatorTest, EnoughToEstimate) {
  struct Case {
    int64_t bytes;
    int64_t waitMs;
    bool expected;
  } cases[] = {
      {16000, 0, false},   // 128 kbit, 35 ms
      {16125, 0, true},    // 129 kbit
      {2000, 165, false},  // 16 kbit over 0.2 s exactly
      {2000, 166, true},   // over 0.2 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ManualClock clock;
    Positions stream;
    rfb::LineSpeedEstimator e(&clock);
    receiveRect(e, clock, stream, c.bytes, c.waitMs ? 2 : 1, c.waitMs);
    EXPECT_EQ(e.hasEstimate(), c.expected);
  }
}

// A clock set back while a rectangle waits counts as no wait, so the time
// base stays positive and the bandwidth computable.
TEST(LineSpeedEstimatorTest, ClockSetBackDuringARectangle) {
  ManualClock clock;
  Positions stream;
  rfb::LineSpeedEstimator e(&clock);
  e.pingSent();
  clock.advanceMs(1);
  e.pingReply();
  receiveRect(e, clock, stream, 2000, 2, -3600 * 1000);
  EXPECT_EQ(e.timeTotal(), 10000);
  EXPECT_GT(e.getBandwidth(), 0);
}

// Security type None.
class NoSecurity : public rfb::CSecurity {
 public:
  NoSecurity() : rfb::CSecurity(1) {}
  bool processMsg(rfb::CConnection*) override { return true; }
};

class TimedConnection : public rfb::CConnWithTiming {
 public:
  explicit TimedConnection(ManualClock* clock) : rfb::CConnWithTiming(clock) {}
  rfb::CSecurity* createSecurity(int) override { return new NoSecurity; }
  void framebufferUpdateEnd() override { updates++; }
  int updates = 0;
};

struct TimedRig {
  TimedRig() : conn(&clock) {
    conn.setStreams(&in, &out);
    conn.addSecurityType(1);
    conn.initialiseProtocol();
  }
  // Bytes arrive, then one pass of the loop.
  void pass(const Bytes& bytes) {
    in.arrive(bytes);
    conn.processMessages();
  }

  ManualClock clock;
  support::ScriptedInStream in;
  clientwire::RecordingOutStream out;
  TimedConnection conn;
};

const rfb::PixelFormat kPF(32, 24, false, true, 255, 255, 255, 16, 8, 0);

Bytes handshake(int major, int minor) {
  Bytes b = cat({connrig::version(major, minor), {1, 1}});
  clientwire::u32(b, 0);
  return cat({b, major >= 4 ? connrig::serverInit4(256, 128, kPF, "t")
                            : connrig::serverInit3(256, 128, kPF, "t")});
}

// A 3.x update of one rectangle in the test decoder that draws rows:
// header, then a U32 count and width x height x 4 bytes of pixels.
Bytes rowsUpdate(int width, int height) {
  Bytes b = {0, 0, 0, 1, 0, 0, 0, 0};
  clientwire::u16(b, width);
  clientwire::u16(b, height);
  clientwire::u32(b, support::TestDecoders::kRows);
  clientwire::u32(b, width * height * 4);
  b.resize(b.size() + static_cast<size_t>(width) * height * 4, 0x5A);
  return b;
}

// The loop step measures a rectangle that arrives over several passes:
// its bytes (from after its header to its end) and the time between
// passes.
TEST(TimedConnectionTest, RectangleArrivingOverPassesIsMeasured) {
  support::TestDecoders decoders;
  TimedRig rig;
  rig.pass(handshake(3, 8));
  ASSERT_EQ(rig.conn.getState(), rfb::CConnection::Normal);
  const Bytes update = rowsUpdate(250, 100);  // 100,004 bytes after the header
  const size_t third = update.size() / 3;
  rig.pass(Bytes(update.begin(), update.begin() + third));
  rig.clock.advanceMs(150);
  rig.pass(Bytes(update.begin() + third, update.begin() + 2 * third));
  rig.clock.advanceMs(250);
  rig.pass(Bytes(update.begin() + 2 * third, update.end()));
  EXPECT_EQ(rig.conn.updates, 1);
  EXPECT_EQ(rig.conn.estimator.kbitTotal(), 800);
  EXPECT_EQ(rig.conn.estimator.timeTotal(), 350000 + 4000000);

  // Arriving whole, the next one adds its bytes and no time; idle time
  // before it is not counted.
  rig.clock.advanceMs(10000);
  rig.pass(update);
  EXPECT_EQ(rig.conn.updates, 2);
  EXPECT_EQ(rig.conn.estimator.kbitTotal(), 1600);
  EXPECT_EQ(rig.conn.estimator.timeTotal(), 350000 + 4000000);
}

// A ping in 4.x: Sync with the line-speed id and no ack; the server's
// answer gives the round trip. A Sync request carrying the id is answered
// and taken as a reply too. Other ids are only answered.
TEST(TimedConnectionTest, PingsIn4x) {
  TimedRig rig;
  rig.conn.sendLineSpeedPing();
  EXPECT_EQ(rig.out.length(), 0) << "no writer before the security result";
  rig.pass(handshake(4, 1));
  ASSERT_EQ(rig.conn.getState(), rfb::CConnection::Normal);
  rig.out.take();

  rig.conn.sendLineSpeedPing();
  EXPECT_EQ(rig.out.take(), clientwire::frame({0, 20, 0x20, 0xcc, 0xd7, 0x21, 0}));
  rig.clock.advanceMs(30);
  rig.pass(clientwire::frame({0, 20, 0x20, 0xcc, 0xd7, 0x21, 1}));
  EXPECT_EQ(rig.out.length(), 0) << "an answer is not answered";
  EXPECT_EQ(rig.conn.estimator.getRoundTripTime(), 30);
  EXPECT_EQ(rig.conn.estimator.timeTotal(), 300000);

  rig.conn.sendLineSpeedPing();
  rig.out.take();
  rig.clock.advanceMs(12);
  rig.pass(clientwire::frame({0, 20, 0x20, 0xcc, 0xd7, 0x21, 0}));
  EXPECT_EQ(rig.out.take(), clientwire::frame({0, 20, 0x20, 0xcc, 0xd7, 0x21, 1}));
  EXPECT_EQ(rig.conn.estimator.getRoundTripTime(), 12);

  rig.clock.advanceMs(7);
  rig.pass(clientwire::frame({0, 20, 1, 2, 3, 4, 0}));
  EXPECT_EQ(rig.out.take(), clientwire::frame({0, 20, 1, 2, 3, 4, 1}));
  EXPECT_EQ(rig.conn.estimator.getRoundTripTime(), 12);
}

TEST(TimedConnectionTest, NoPingIn3x) {
  TimedRig rig;
  rig.pass(handshake(3, 8));
  ASSERT_EQ(rig.conn.getState(), rfb::CConnection::Normal);
  rig.out.take();
  const int flushes = rig.out.flushes;
  rig.conn.sendLineSpeedPing();
  EXPECT_EQ(rig.out.length(), 0);
  EXPECT_EQ(rig.out.flushes, flushes);
}

}  // namespace

}  // namespace line_speed_test

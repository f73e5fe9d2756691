/*
 * Checks when KeyEventDispatcher lets key events leave, driving it on a manual clock with a V3
 * writer over a stream that records its flush position. A press opens a delay timer whose length
 * is read from KeyDownDelay when the delay starts. A release flushes everything queued at once,
 * and so does the end of the delay. A delay of 0 sends each event as it comes. Destroying the
 * dispatcher, or having no writer, drops events and leaves no timer armed.
 */
#include "viewersdk/keys/KeyEventDispatcher.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/TimerManager.h"
#include "rdr/MemOutStream.h"
#include "rfb/protocol/CMsgWriterV3.h"
#include "rfb/protocol/ConnectionParameters.h"
#include "support/plat/ManualClock.h"
#include "viewersdk/keys/RFBKeyEvent.h"

namespace qovviewersdk {
namespace {

using Bytes = std::vector<uint8_t>;

// A memory stream that remembers how much had been flushed.
class FlushedOutStream : public rdr::MemOutStream {
 public:
  // Records how much had been written at each flush, so the test can tell which bytes left at
  // which millisecond.
  void flush() override {
    flushed = length();
    ++flushes;
  }
  Bytes bytes(int64_t from, int64_t to) const { return Bytes(data() + from, data() + to); }
  int64_t flushed = 0;
  int flushes = 0;
};

class WriterConnection : public KeyEventDispatcher::Connection {
 public:
  rfb::CMsgWriter* keyEventWriter() override { return writer; }
  rfb::CMsgWriter* writer = nullptr;
};

// A key event as its bytes leave: "+A" for a press of 0x41, "-A" for its
// release; other keysyms in hex.
std::vector<std::string> decodeKeyEvents(const Bytes& bytes) {
  std::vector<std::string> out;
  // Each key event is 8 bytes: type 4, the down flag, two zero bytes, and the keysym as four
  // big-endian bytes. Printable ASCII is shown as its character, and any other keysym as the
  // number std::to_string prints.
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    EXPECT_EQ(bytes[i], 4);
    EXPECT_EQ(bytes[i + 2], 0);
    EXPECT_EQ(bytes[i + 3], 0);
    const uint32_t key = (uint32_t(bytes[i + 4]) << 24) | (uint32_t(bytes[i + 5]) << 16) |
                         (uint32_t(bytes[i + 6]) << 8) | bytes[i + 7];
    std::string name = key >= 0x20 && key < 0x7F ? std::string(1, char(key)) : std::to_string(key);
    out.push_back((bytes[i + 1] ? "+" : "-") + name);
  }
  // A trailing partial event fails here.
  EXPECT_EQ(bytes.size() % 8, 0u);
  return out;
}

// The events that left at one flush point.
struct Flushed {
  int ms;
  std::vector<std::string> events;
  bool operator==(const Flushed& o) const { return ms == o.ms && events == o.events; }
};

void PrintTo(const Flushed& f, std::ostream* os) {
  *os << "at " << f.ms << " ms:";
  for (const std::string& e : f.events) *os << " " << e;
}

class KeyEventDispatcherTest : public ::testing::Test {
 protected:
  // The delay starts at 375 ms and each case sets its own.
  KeyEventDispatcherTest()
      : timers(nullptr, &clock),
        delay("KeyDownDelay", 375, false, &head, 0, INT_MAX),
        writer(&cp, &out) {
    connection.writer = &writer;
  }

  support::ManualClock clock;
  plat::TimerManager timers;
  plat::ConfigParameter* head = nullptr;
  plat::IntParameter delay;
  rfb::ConnectionParameters cp;
  FlushedOutStream out;
  rfb::CMsgWriterV3 writer;
  WriterConnection connection;
};

struct Step {
  int ms;
  char key;
  bool down;
};

struct DispatchCase {
  const char* name;
  int delay;
  std::vector<Step> steps;
  int until;
  // What left at which time: every flush point with its events.
  std::vector<std::pair<int, std::vector<std::string>>> expected;
};

TEST_F(KeyEventDispatcherTest, EventsLeaveAtTheirFlushPoints) {
  const DispatchCase cases[] = {
      {"press and release within 100 ms",
       375,
       {{0, 'A', true}, {100, 'A', false}},
       1000,
       {{100, {"+A", "-A"}}}},
      {"a press alone leaves when the delay runs out",
       375,
       {{0, 'A', true}},
       1000,
       {{375, {"+A"}}}},
      {"three presses in one delay, which they do not extend",
       375,
       {{0, 'A', true}, {100, 'B', true}, {370, 'C', true}},
       1500,
       {{375, {"+A", "+B", "+C"}}}},
      {"held presses leave ahead of a release of another key",
       375,
       {{0, 'A', true}, {50, 'B', true}, {60, 'B', false}, {500, 'A', false}},
       1000,
       {{60, {"+A", "+B", "-B"}}, {500, {"-A"}}}},
      {"a release after the delay ran out",
       375,
       {{0, 'A', true}, {400, 'A', false}},
       1000,
       {{375, {"+A"}}, {400, {"-A"}}}},
      {"a new delay starts with the next press",
       375,
       {{0, 'A', true}, {10, 'A', false}, {500, 'B', true}},
       1500,
       {{10, {"+A", "-A"}}, {875, {"+B"}}}},
      {"delay 0 sends everything at once",
       0,
       {{0, 'A', true}, {10, 'B', true}, {20, 'B', false}, {30, 'A', false}},
       500,
       {{0, {"+A"}}, {10, {"+B"}}, {20, {"-B"}}, {30, {"-A"}}}},
      {"a release with nothing held", 375, {{50, 'A', false}}, 1000, {{50, {"-A"}}}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the stream and its flush mark are reset, so each case decodes only its own bytes.
    out.clear();
    out.flushed = 0;
    ASSERT_TRUE(delay.setInt(c.delay));
    clock.setMs(0);
    KeyEventDispatcher dispatcher(&connection, &delay);
    std::vector<Flushed> got;
    int64_t reported = 0;
    // Time moves 1 ms per step, and due timers fire before that step's events; a case ends at
    // until ms, when nothing may stay queued or armed.
    for (int ms = 0; ms <= c.until; ++ms) {
      clock.setMs(ms);
      timers.processTimers();
      for (const Step& s : c.steps)
        if (s.ms == ms) dispatcher.dispatchKeyEvent(new RFBKeyEvent(uint32_t(s.key), s.down));
      // Whatever was written has been flushed by the end of each step.
      ASSERT_EQ(out.flushed, out.length()) << "unflushed bytes at " << ms << " ms";
      // Any bytes flushed during this step are decoded and recorded with the time.
      if (out.flushed > reported) {
        got.push_back({ms, decodeKeyEvents(out.bytes(reported, out.flushed))});
        reported = out.flushed;
      }
    }
    std::vector<Flushed> expected;
    for (const auto& e : c.expected) expected.push_back({e.first, e.second});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
    // processTimers returns -1 once no timer is armed.
    EXPECT_EQ(timers.processTimers(), -1) << "a timer is still armed";
  }
}

TEST_F(KeyEventDispatcherTest, TheDelayIsReadWhenEachDelayStarts) {
  KeyEventDispatcher dispatcher(&connection, &delay);
  dispatcher.dispatchKeyEvent(new RFBKeyEvent('A', true));
  // The delay started by the press at 0 keeps 375 ms, so at 374 nothing has left.
  ASSERT_TRUE(delay.setInt(50));  // the running delay keeps its length
  clock.setMs(374);
  timers.processTimers();
  EXPECT_EQ(out.length(), 0);
  clock.setMs(375);
  timers.processTimers();
  EXPECT_EQ(decodeKeyEvents(out.bytes(0, out.flushed)), (std::vector<std::string>{"+A"}));

  // The next press starts a new delay of 50 ms, so B leaves at 375 + 50 = 425.
  dispatcher.dispatchKeyEvent(new RFBKeyEvent('B', true));
  clock.setMs(425);
  timers.processTimers();
  EXPECT_EQ(decodeKeyEvents(out.bytes(0, out.flushed)), (std::vector<std::string>{"+A", "+B"}));
}

TEST_F(KeyEventDispatcherTest, DestroyingDropsHeldPressesAndStopsTheTimer) {
  {
    // The dispatcher ends with this scope while both presses are still queued.
    KeyEventDispatcher dispatcher(&connection, &delay);
    dispatcher.dispatchKeyEvent(new RFBKeyEvent('A', true));
    dispatcher.dispatchKeyEvent(new RFBKeyEvent('B', true));
    EXPECT_EQ(dispatcher.pendingCount(), 2u);
  }
  EXPECT_EQ(timers.processTimers(), -1);
  EXPECT_EQ(out.length(), 0);
}

TEST_F(KeyEventDispatcherTest, WithoutAWriterEventsAreDropped) {
  connection.writer = nullptr;
  // The connection has no writer: the release and the end of the delay empty the queue without
  // writing anything.
  KeyEventDispatcher dispatcher(&connection, &delay);
  dispatcher.dispatchKeyEvent(new RFBKeyEvent('A', true));
  dispatcher.dispatchKeyEvent(new RFBKeyEvent('A', false));
  dispatcher.dispatchKeyEvent(new RFBKeyEvent('B', true));
  clock.setMs(375);
  timers.processTimers();
  EXPECT_EQ(dispatcher.pendingCount(), 0u);
  EXPECT_EQ(out.length(), 0);
}

}  // namespace
}  // namespace qovviewersdk

// The ring and the logger on the stand-in browser's loop and a manual clock:
// pacing, the ring's limit, what a flush that fails leaves behind, and the
// exact "onLog" text.
#include "logger/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logger/CircularBuffer.h"
#include "platform/browser/BrowserFixture.h"
#include "support/plugin/PageRecorder.h"
#include "util/Assertion.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Pushing 1..n keeps only the last capacity values and pops them oldest first. Example: capacity 3
// with 5 pushes fills with 1, 2, 3, then 4 and 5 overwrite 1 and 2, so the pops are 3, 4, 5. A
// capacity of 0 must throw Assertion.
TEST(CircularBuffer, KeepsTheLatestCapacityValuesOldestFirst) {
  struct Case {
    unsigned int capacity;
    int pushed;
    std::vector<int> popped;
  };
  const Case cases[] = {
      {1, 0, {}},        {1, 1, {1}},          {1, 3, {3}},
      {3, 2, {1, 2}},    {3, 3, {1, 2, 3}},    {3, 5, {3, 4, 5}},
      {10, 12, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    util::CircularBuffer<int> ring(c.capacity);
    for (int i = 1; i <= c.pushed; ++i) ring.push(i);
    EXPECT_EQ(ring.getSize(), c.popped.size());
    // Full means the kept count equals the capacity. For capacity 3 this holds after 3 and after 5
    // pushes, but not after 2.
    EXPECT_EQ(ring.isFull(), c.popped.size() == c.capacity);
    std::vector<int> popped;
    int value = 0;
    while (ring.pop(value)) popped.push_back(value);
    EXPECT_EQ(popped, c.popped) << c.capacity << " " << c.pushed;
    EXPECT_TRUE(ring.isEmpty());
  }
  EXPECT_THROW(util::CircularBuffer<int>(0), util::Assertion);
}

TEST(CircularBuffer, WrapsAroundItsSlotsAgainAndAgain) {
  // With two slots, twenty push/pop pairs carry the read and write positions around the ring ten
  // times. Each pop returns the value just pushed, and the next pop fails.
  util::CircularBuffer<int> ring(2);
  int value = 0;
  for (int i = 0; i < 20; ++i) {
    ring.push(i);
    ASSERT_TRUE(ring.pop(value));
    EXPECT_EQ(value, i);
    EXPECT_FALSE(ring.pop(value));
  }
}

// The logger posts into sent and uses the class's own capacity and delay constants. Pacing is
// driven by the fixture's manual clock.
class LoggerTest : public BrowserFixture {
 protected:
  static nacl::ILogger::Message line(const std::string& text, unsigned int level = 4,
                                     const std::string& category = "Viewer") {
    nacl::ILogger::Message message;
    message.category = category;
    message.level = level;
    message.text = text;
    return message;
  }
  // Moves the clock on and runs what fell due.
  void after(int ms) {
    clock->advanceMs(ms);
    browser.pumpUntilIdle();
  }
  static std::string onLog(const std::string& text, unsigned int level = 4,
                           const std::string& category = "Viewer") {
    // The expected text is built without escaping, so it only fits texts with no quotes,
    // backslashes or control characters.
    return "{\"args\":[\"" + category + "\"," + std::to_string(level) + ",\"" + text +
           "\"],\"name\":\"onLog\",\"type\":\"callback\"}\n";
  }

  support::PageRecorder sent;
  std::unique_ptr<nacl::Logger> logger =
      std::make_unique<nacl::Logger>(&sent, nacl::Logger::kCapacity, nacl::Logger::kDelayMs);
};

TEST_F(LoggerTest, OneLineArrivesAHundredMillisecondsLaterAndNothingFollows) {
  logger->log(line("one"));
  // The line must wait the full delay: nothing at 99 ms, one message at 100 ms. After that no work
  // is left queued and no flush is marked posted.
  after(99);
  EXPECT_THAT(sent.posted, IsEmpty());
  after(1);
  EXPECT_THAT(sent.posted, ElementsAre(onLog("one")));
  EXPECT_EQ(browser.loop().getQueuedCount(), 0u);
  EXPECT_FALSE(logger->isFlushPosted());
}

TEST_F(LoggerTest, ABurstOfTwelveSendsTheLastTenOnePerDelayOldestFirst) {
  for (int i = 1; i <= 12; ++i) logger->log(line("line " + std::to_string(i)));
  // Twelve lines arrive before any delay passes, so the first two are overwritten. Only one flush
  // is queued for the whole burst.
  EXPECT_EQ(browser.loop().getQueuedCount(), 1u);  // one flush for the burst
  std::vector<std::string> expected;
  for (int i = 3; i <= 12; ++i) {
    // Each 100 ms delivers exactly one more line, oldest first. The extra second afterwards must
    // add nothing.
    after(100);
    expected.push_back(onLog("line " + std::to_string(i)));
    EXPECT_EQ(sent.posted, expected);
  }
  after(1000);
  EXPECT_EQ(sent.posted, expected);
}

TEST_F(LoggerTest, ALineBehindWaitingOnesPostsNoSecondFlush) {
  for (const char* text : {"a", "b", "c"}) logger->log(line(text));
  after(100);
  // "d" joins lines that are still waiting behind the pending flush. It posts no second flush and
  // is sent in turn after "c".
  logger->log(line("d"));
  EXPECT_EQ(browser.loop().getQueuedCount(), 1u);
  after(100);
  after(100);
  after(100);
  EXPECT_THAT(sent.posted, ElementsAre(onLog("a"), onLog("b"), onLog("c"), onLog("d")));
}

TEST_F(LoggerTest, DestroyedWithLinesWaitingItSendsNothingMore) {
  logger->log(line("a"));
  logger->log(line("b"));
  after(100);
  // "b" is still waiting when the logger is destroyed. The pending flush must send nothing
  // afterwards.
  logger.reset();
  after(1000);
  EXPECT_THAT(sent.posted, ElementsAre(onLog("a")));
}

TEST_F(LoggerTest, ALineAfterAFailedFlushStillFlushes) {
  // No browser core: the flush runs at once with -2 and sends nothing.
  browser.module()->detachMainLoop();
  logger->log(line("lost for now"));
  // The failed flush leaves no flush marked posted. Its line stays in the ring until the next log
  // posts a flush, and that flush then sends both lines in order.
  EXPECT_FALSE(logger->isFlushPosted());
  browser.module()->attachMainLoop(browser.loop());
  after(1000);
  EXPECT_THAT(sent.posted, IsEmpty());

  logger->log(line("next"));
  EXPECT_TRUE(logger->isFlushPosted());
  after(100);
  after(100);
  EXPECT_THAT(sent.posted, ElementsAre(onLog("lost for now"), onLog("next")));
}

TEST_F(LoggerTest, TheLevelIsUnsignedAndTextsAreEscaped) {
  // The level is above the 32-bit signed range and must print unsigned. The quote, the newline and
  // the backslash in the category must all be escaped.
  logger->log(line("say \"hi\"\nbye", 4000000000u, "cat\\egory"));
  after(100);
  EXPECT_THAT(sent.posted,
              ElementsAre("{\"args\":[\"cat\\\\egory\",4000000000,\"say \\\"hi\\\"\\nbye\"],"
                          "\"name\":\"onLog\",\"type\":\"callback\"}\n"));
}

}  // namespace

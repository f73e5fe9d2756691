/*
 * Drives QovViewerPerformance with a ManualClock and a TimerManager running on that clock, and
 * collects every CSV line the sampler reports through the ResultHandler that the fixture
 * implements. The clock only moves when a test moves it, and timers are processed after each 1 ms
 * step, so sampling ticks fire at exact millisecond times. Each test builds a sampler from a
 * colon-separated metric list and an interval, and setRunning(true) writes the header. Events are
 * then fed through record() and the tick lines compared: time first, then fixed columns that are
 * empty when their metric is not selected or #Undef when no value exists. Changes made with
 * setMetrics or setInterval while running take effect at the next tick.
 */
#include "viewersdk/performance/QovViewerPerformance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/TimerManager.h"
#include "support/plat/ManualClock.h"
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"

namespace qovviewersdk {
namespace {

using Lines = std::vector<std::string>;
using Callbacks = QovViewerPerformanceCallbackCompletionMetric;

// Frames, pixels, then a mean and a percent-of-interval column for each of nine callbacks, 18
// callback columns in all. An InputToUpdate column is appended only when that metric is selected.
const char kBaseHeader[] =
    "#Time,FramesRendered,PixelThroughput,"
    "FrameBufferUpdateStartCallbackTimeMean,FrameBufferUpdateStartCallbackTimeTotal(%),"
    "FrameBufferUpdateEndCallbackTimeMean,FrameBufferUpdateEndCallbackTimeTotal(%),"
    "LockRectangleExCallbackTimeMean,LockRectangleExCallbackTimeTotal(%),"
    "UnlockRectangleExCallbackTimeMean,UnlockRectangleExCallbackTimeTotal(%),"
    "LogCallbackTimeMean,LogCallbackTimeTotal(%),"
    "DesktopResizeCallbackTimeMean,DesktopResizeCallbackTimeTotal(%),"
    "ServerCutTextCallbackTimeMean,ServerCutTextCallbackTimeTotal(%),"
    "ExtensionEnabledCallbackTimeMean,ExtensionEnabledCallbackTimeTotal(%),"
    "ExtensionMessageReceivedCallbackTimeMean,ExtensionMessageReceivedCallbackTimeTotal(%)";

// 18 commas: one separator before each of the 18 callback columns, which stay empty when
// CallbackCompletion is not selected.
const std::string kEmptyCallbackColumns(18, ',');

// Do-nothing functions with the signatures of QovViewerCallbacks fields; the tests only store
// them, so a field counts as supplied.
void noCallback(QovViewer, void*) {}
void* noLock(QovViewer, void*, const QovRectangle*, int32_t*, QovViewerLockRectangleReason) {
  return nullptr;
}
void noUnlock(QovViewer, void*, const QovRectangle*, void*, QovViewerLockRectangleReason) {}

class QovViewerPerformanceTest : public ::testing::Test,
                                 public QovViewerPerformance::ResultHandler {
 protected:
  // The timers read the manual clock, so a tick becomes due only when the test advances it.
  QovViewerPerformanceTest() : timers(nullptr, &clock) {}

  void performanceResult(const char* line) override { lines.push_back(line); }

  // Moves the clock to `ms` one millisecond at a time, firing due ticks.
  void runTo(int ms) {
    while (clock.ms() < ms) {
      clock.advanceMs(1);
      timers.processTimers();
    }
  }
  void frames(QovViewerPerformance& p, int n) {
    for (int i = 0; i < n; ++i) p.record(QovViewerPerformance::kFramesRendered, 0, nullptr);
  }
  // The clock moves without timers being processed, so no tick can fall between start and end, and
  // the measured time equals durationMs exactly.
  void timedCallback(QovViewerPerformance& p, int index, int durationMs) {
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackStart, &index);
    clock.advanceMs(durationMs);
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackEnd, &index);
  }

  support::ManualClock clock;
  plat::TimerManager timers;
  Lines lines;
};

TEST_F(QovViewerPerformanceTest, HeaderAndSampleLinesOfOneMetric) {
  QovViewerPerformance p(this, "FramesRendered", 1000, &clock);
  p.setRunning(true);
  ASSERT_EQ(lines, Lines{kBaseHeader});
  // Three frames at 50, 150, …, 950 ms give 10 × 3 = 30 for the first second. No frames follow, so
  // the second line reads 0.
  for (int ms = 0; ms < 1000; ms += 100) {
    runTo(ms + 50);
    frames(p, 3);
  }
  runTo(1000);
  runTo(2000);
  EXPECT_EQ(lines, (Lines{kBaseHeader, "1000,30.000000," + kEmptyCallbackColumns,
                          "2000,0.000000," + kEmptyCallbackColumns}));
}

TEST_F(QovViewerPerformanceTest, InputToUpdateStandsAtTheEndWhileSelected) {
  QovViewerPerformance p(this, "InputToUpdate", 1000, &clock);
  p.setRunning(true);
  const int i = QovViewerPerformance::kInputToUpdate;
  // Second one: input at 100 and 120, update from 150 to 180: 80 ms. An
  // update with no input before it measures nothing.
  runTo(100);
  p.record(i, 0, nullptr);
  runTo(120);
  p.record(i, 0, nullptr);
  runTo(150);
  p.record(i, 1, nullptr);
  runTo(180);
  p.record(i, 2, nullptr);
  // A second update, marked 1 then 2, has no new input before it and adds nothing to the 80 ms.
  p.record(i, 1, nullptr);
  p.record(i, 2, nullptr);
  runTo(1000);
  // Then input with no update before the tick: carried over, ends at 1100.
  runTo(1900);
  p.record(i, 0, nullptr);
  runTo(2000);
  runTo(2050);
  p.record(i, 1, nullptr);
  runTo(2100);
  p.record(i, 2, nullptr);
  runTo(3000);
  // The two leading empty columns are frames and pixels, which are not selected. In the third
  // second the input at 1900 and the update ending at 2100 give 2100 − 1900 = 200 ms.
  const std::string empty = ",," + kEmptyCallbackColumns;
  EXPECT_EQ(lines,
            (Lines{std::string(kBaseHeader) + ",InputToUpdate", "1000" + empty + ",80.000000",
                   "2000" + empty + ",#Undef", "3000" + empty + ",200.000000"}));
}

TEST_F(QovViewerPerformanceTest, CallbackColumns) {
  QovViewerCallbacks record = {};
  record.lockRectangleExCallback = noLock;
  record.unlockRectangleExCallback = noUnlock;
  record.frameBufferUpdateStartCallback = noCallback;
  // Declares the update-start, lock and unlock callbacks as supplied; fields left null read #Undef
  // in the tick line.
  const Callbacks::CallbackSet set{&record, true};
  QovViewerPerformance p(this, "CallbackCompletion", 1000, &clock);
  p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackSet, &set);
  p.setRunning(true);
  runTo(100);
  // The two lock calls take 2 and 4 ms: a mean of 3 and a total of 6 ms, which is 0.6% of the 1000
  // ms interval. The single 10 ms extension message call is 1%.
  timedCallback(p, Callbacks::kLockRectangle, 2);
  timedCallback(p, Callbacks::kLockRectangle, 4);
  timedCallback(p, Callbacks::kExtensionMessageReceived, 10);
  // An end without its start, and an index out of range, count nothing.
  int unlock = Callbacks::kUnlockRectangle, bogus = 9;
  p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackEnd, &unlock);
  p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackStart, &bogus);
  runTo(1000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "1000,,,"
            "0.000000,0.000000,"  // update start: supplied, not called
            "#Undef,#Undef,"      // update end: not supplied
            "3.000000,0.600000,"  // lock: 2 calls, 6 ms of 1000
            "0.000000,0.000000,"  // unlock
            "#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,"
            "0.000000,0.000000,"    // extension enabled
            "10.000000,1.000000");  // extension message
}

TEST_F(QovViewerPerformanceTest, InvalidOrEmptyListsWriteNothing) {
  for (const char* list :
       {"FramesRendered:Bogus", "framesrendered", "", "FramesRendered:", ":FramesRendered"}) {
    SCOPED_TRACE(list);
    lines.clear();
    // Each of these lists leaves the sampler inactive, so even setRunning(true) writes no header
    // and frames are not counted.
    QovViewerPerformance p(this, list, 1000, &clock);
    EXPECT_FALSE(p.current().active);
    p.setRunning(true);
    frames(p, 5);
    runTo(clock.ms() + 3000);
    EXPECT_TRUE(lines.empty());
  }
  EXPECT_TRUE(QovViewerPerformance::Configuration::parse("", 1000).valid);
  EXPECT_FALSE(QovViewerPerformance::Configuration::parse("Bogus", 1000).valid);
}

TEST_F(QovViewerPerformanceTest, RepeatedNameSelectsOnce) {
  // A name given twice is kept once at its first place, so three names give two metrics in the
  // order FramesRendered, InputToUpdate.
  const QovViewerPerformance::Configuration c = QovViewerPerformance::Configuration::parse(
      "FramesRendered:InputToUpdate:FramesRendered", 1000);
  EXPECT_TRUE(c.active);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.metrics[0], QovViewerPerformance::kFramesRendered);
  EXPECT_EQ(c.metrics[1], QovViewerPerformance::kInputToUpdate);
}

TEST_F(QovViewerPerformanceTest, PendingListTakesOverAtTheNextTick) {
  QovViewerPerformance p(this, "FramesRendered", 1000, &clock);
  p.setRunning(true);
  runTo(100);
  frames(p, 2);
  // The new list waits as pending until the tick at 1000. Until then the old list still counts
  // frames (2 + 2 = 4) and ignores pixels. After the tick, pixels give 4000, frames go uncounted,
  // and InputToUpdate reads #Undef.
  p.setMetrics("PixelThroughput:InputToUpdate");
  ASSERT_NE(p.pending(), nullptr);
  const uint64_t pixels = 4000;
  p.record(QovViewerPerformance::kPixelThroughput, 0, &pixels);  // not measured yet
  frames(p, 2);                                                  // still measured
  runTo(1000);
  p.record(QovViewerPerformance::kPixelThroughput, 0, &pixels);
  frames(p, 9);  // no longer measured
  runTo(2000);
  EXPECT_EQ(lines, (Lines{kBaseHeader, "1000,4.000000," + kEmptyCallbackColumns,
                          "2000,,4000.000000" + kEmptyCallbackColumns + ",#Undef"}));
}

TEST_F(QovViewerPerformanceTest, IntervalChangeTakesOverAtTheNextTick) {
  QovViewerPerformance p(this, "FramesRendered", 1000, &clock);
  p.setRunning(true);
  runTo(100);
  // The tick at 1000 keeps the old interval, and the next ticks come 2500 ms apart, at 3500 and
  // 6000.
  p.setInterval(2500);
  runTo(6000);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 5), "1000,");
  EXPECT_EQ(lines[2].substr(0, 5), "3500,");
  EXPECT_EQ(lines[3].substr(0, 5), "6000,");
}

TEST_F(QovViewerPerformanceTest, InvalidPendingListStopsSamplingWithoutHeader) {
  QovViewerPerformance p(this, "FramesRendered", 1000, &clock);
  p.setRunning(true);
  runTo(500);
  // The tick at 1000 still writes its line under the old list. The invalid list then stops
  // sampling with no new header, and processTimers returns -1 from then on.
  p.setMetrics("FramesRendered:Latency");
  runTo(5000);
  EXPECT_EQ(lines, (Lines{kBaseHeader, "1000,0.000000," + kEmptyCallbackColumns}));
  EXPECT_EQ(timers.processTimers(), -1);
  // A valid list later starts again with a header.
  p.setMetrics("PixelThroughput");
  EXPECT_EQ(lines.back(), kBaseHeader);
}

TEST_F(QovViewerPerformanceTest, StoppingAppliesThePendingListAtOnce) {
  QovViewerPerformance p(this, "FramesRendered", 1000, &clock);
  p.setRunning(true);
  p.setMetrics("InputToUpdate");
  // Stopping swaps in the pending list at once instead of waiting for a tick. Nothing is written
  // while stopped, and restarting writes the header for the new list.
  p.setRunning(false);
  EXPECT_EQ(p.pending(), nullptr);
  runTo(3000);
  EXPECT_EQ(lines, Lines{kBaseHeader});
  p.setRunning(true);
  EXPECT_EQ(lines.back(), std::string(kBaseHeader) + ",InputToUpdate");
}

// The callback set is taken whatever is selected, so a later selection of
// the callback metric knows which callbacks exist.
TEST_F(QovViewerPerformanceTest, CallbackSetKeptForALaterSelection) {
  QovViewerCallbacks record = {};
  record.logCallback = [](QovViewer, void*, const char*, int32_t, const char*) {};
  const Callbacks::CallbackSet set{&record, false};
  QovViewerPerformance p(this, "FramesRendered", 1000, &clock);
  p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackSet, &set);
  p.setRunning(true);
  p.setMetrics("CallbackCompletion");
  runTo(2000);
  // The change to CallbackCompletion writes no new header: the lines are the header, the 1000 line
  // under FramesRendered and the 2000 line. Only the supplied log callback reads 0, and every
  // other callback reads #Undef.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "2000,,,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,"
            "0.000000,0.000000,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef");
}

// Counts in 64 bits, rates in double: 5e9 pixels in a second are not cut
// to 32 bits, and an interval of 0 ms divides by nothing.
TEST_F(QovViewerPerformanceTest, LargeCountsAndEmptyIntervals) {
  QovViewerPerformance p(this, "FramesRendered:PixelThroughput:CallbackCompletion", 1000, &clock);
  QovViewerCallbacks record = {};
  record.logCallback = [](QovViewer, void*, const char*, int32_t, const char*) {};
  const Callbacks::CallbackSet set{&record, false};
  p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackSet, &set);
  p.setRunning(true);
  const uint64_t billion = 1000000000;
  // Five records of 10^9 pixels sum to 5 × 10^9, past the 32-bit range, and the line shows
  // 5000000000.
  for (int i = 0; i < 5; ++i) p.record(QovViewerPerformance::kPixelThroughput, 0, &billion);
  frames(p, 60);
  runTo(1000);
  ASSERT_EQ(lines.size(), 2u);
  // The first 39 characters cover the time, frames, pixels and the first callback column.
  EXPECT_EQ(lines[1].substr(0, 39), "1000,60.000000,5000000000.000000,#Undef");

  lines.clear();
  // With an interval of 0 the first tick is already due. The frames, pixels and log columns read 0
  // rather than a rate or a division error.
  QovViewerPerformance zero(this, "FramesRendered:PixelThroughput:CallbackCompletion", 0, &clock);
  zero.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackSet, &set);
  zero.setRunning(true);
  frames(zero, 3);
  zero.record(QovViewerPerformance::kPixelThroughput, 0, &billion);
  int log = Callbacks::kLog;
  zero.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackStart, &log);
  zero.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackEnd, &log);
  timers.processTimers();  // due at once, no time passed
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "0,0.000000,0.000000,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,"
            "0.000000,0.000000,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef,#Undef");
}

}  // namespace
}  // namespace qovviewersdk

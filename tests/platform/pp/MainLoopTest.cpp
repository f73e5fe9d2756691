// Posted calls on the main-thread loop: order, delays, never inline, the run
// functions, and what happens to calls still queued when the loop ends.
#include "pp/MainLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pp/Types.h"
#include "support/thread/SharedLog.h"

namespace {

using testing::ElementsAre;

using Record = support::SharedLog<int>;

// Fixture whose loop runs on a manual clock, so delayed calls fall due only when the test advances
// it. The clock is shared between the test and the loop.
class MainLoopManualTime : public testing::Test {
 protected:
  // Before the loop: calls still queued when the loop goes are aborted, and
  // record what they see.
  Record record;
  std::shared_ptr<pp::ManualTickClock> clock = std::make_shared<pp::ManualTickClock>();
  pp::MainLoop loop{clock};

  // Posts a call with result 0 that adds value to the record when it runs, after delayMs on the
  // loop's clock.
  void postRecording(int value, std::int64_t delayMs = 0) {
    loop.post([this, value](std::int32_t) { record.add(value); }, 0, delayMs);
  }
};

TEST_F(MainLoopManualTime, CallsWithoutDelayRunInPostingOrder) {
  for (int i = 0; i < 100; ++i) postRecording(i);
  // runUntilIdle returns the number of calls it ran: all 100 here.
  EXPECT_EQ(loop.runUntilIdle(), 100u);
  const std::vector<int> order = record.read();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(MainLoopManualTime, DelayedCallsFallDueOnTheLoopsClock) {
  struct Case {
    std::int64_t advanceMs;
    std::vector<int> expected;  // everything run so far
  };
  // The calls are posted out of due order, so the loop must order them by due time, keeping
  // posting order among equal due times.
  postRecording(300, 300);
  postRecording(100, 100);
  postRecording(0, 0);
  postRecording(200, 200);
  postRecording(101, 100);  // equal due time: after 100, its elder
  postRecording(-1, -5);    // a negative delay counts as none
  // Advances add up: 0 ms runs the undelayed call and the negative-delay one; 99 ms is still short
  // of 100; 1 more makes 100 and releases 100 and 101; 199 ms releases nothing; 200 releases 200;
  // 700 releases 300.
  const Case cases[] = {
      {0, {0, -1}},
      {99, {0, -1}},
      {1, {0, -1, 100, 101}},
      {99, {0, -1, 100, 101}},
      {1, {0, -1, 100, 101, 200}},
      {500, {0, -1, 100, 101, 200, 300}},
  };
  for (const Case& c : cases) {
    clock->advanceMs(c.advanceMs);
    loop.runUntilIdle();
    EXPECT_EQ(record.read(), c.expected) << "after advancing " << c.advanceMs << " ms";
  }
  // Every call has run, so nothing stays queued.
  EXPECT_EQ(loop.getQueuedCount(), 0u);
}

TEST_F(MainLoopManualTime, ACallDueEarlierRunsBeforeALaterPostedOne) {
  // This call falls due at 10 ms and the next at 20 ms, so the earlier due time wins over posting
  // order.
  postRecording(1, 10);
  clock->advanceMs(20);
  postRecording(2);  // due now, but the delayed one fell due first
  loop.runUntilIdle();
  EXPECT_THAT(record.read(), ElementsAre(1, 2));
}

TEST_F(MainLoopManualTime, APostFromTheLoopThreadNeverRunsInline) {
  bool ran = false;
  // Even a post from the loop thread only queues the call; it runs in the next run.
  loop.post([&](std::int32_t) { ran = true; });
  EXPECT_FALSE(ran);
  loop.runUntilIdle();
  EXPECT_TRUE(ran);
}

// The inner post goes to the back of the queue, behind 4, which was queued before the outer call
// ran.
TEST_F(MainLoopManualTime, ACallPostingToItsOwnThreadRunsAfterItReturns) {
  loop.post([&](std::int32_t) {
    record.add(1);
    loop.post([&](std::int32_t) { record.add(3); });
    record.add(2);
  });
  postRecording(4);  // queued before the inner post: runs before it
  loop.runUntilIdle();
  EXPECT_THAT(record.read(), ElementsAre(1, 2, 4, 3));
}

TEST_F(MainLoopManualTime, TheResultPostedIsTheResultPassed) {
  std::vector<std::int32_t> results;
  for (std::int32_t result : {std::int32_t{0}, std::int32_t{17}, std::int32_t{PP_ERROR_FAILED}}) {
    // Each call receives the result it was posted with.
    loop.post([&](std::int32_t r) { results.push_back(r); }, result);
  }
  loop.runUntilIdle();
  EXPECT_THAT(results, ElementsAre(0, 17, PP_ERROR_FAILED));
}

TEST_F(MainLoopManualTime, RunUntilIdleLeavesDelayedCallsQueued) {
  postRecording(1, 50);
  // runUntilIdle does not wait for a delay that has not passed: it runs nothing and the call stays
  // queued.
  EXPECT_EQ(loop.runUntilIdle(), 0u);
  EXPECT_EQ(loop.getQueuedCount(), 1u);
}

// Each throwing call is caught: a std::exception's message goes to stderr, a thrown int is counted
// too, and the call between them still runs, so the count ends at 2.
TEST_F(MainLoopManualTime, ACallThatThrowsIsReportedCountedAndTheLoopGoesOn) {
  loop.post([](std::int32_t) { throw std::runtime_error("boom"); });
  postRecording(1);
  loop.post([](std::int32_t) { throw 7; });
  EXPECT_EQ(loop.getCaughtExceptionCount(), 0u);
  testing::internal::CaptureStderr();
  loop.runUntilIdle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("boom"));
  EXPECT_THAT(record.read(), ElementsAre(1));
  EXPECT_EQ(loop.getCaughtExceptionCount(), 2u);
}

TEST_F(MainLoopManualTime, RunFunctionsDoNotNest) {
  bool refused = false;
  // A run function called from inside a running call throws std::logic_error; it is caught inside
  // the call, so the outer run goes on.
  loop.post([&](std::int32_t) {
    try {
      loop.runUntilIdle();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  loop.runUntilIdle();
  EXPECT_TRUE(refused);
}

TEST_F(MainLoopManualTime, RunFunctionsAreRefusedOffTheLoopThread) {
  // Run functions and watch throw std::logic_error off the loop thread; the test's own thread is
  // the loop thread.
  std::thread other([&] {
    EXPECT_THROW(loop.runUntilIdle(), std::logic_error);
    EXPECT_THROW(loop.run(), std::logic_error);
    EXPECT_THROW(loop.watch(0, pp::MainLoop::kReadable, [](unsigned) {}), std::logic_error);
    EXPECT_FALSE(loop.isLoopThread());
  });
  other.join();
  EXPECT_TRUE(loop.isLoopThread());
}

// quit ends run once the current call returns; call 2 stays queued and runs in the later
// runUntilIdle.
TEST_F(MainLoopManualTime, QuitEndsTheRunAfterTheCallInProgress) {
  loop.post([&](std::int32_t) {
    record.add(1);
    loop.quit();
  });
  postRecording(2);
  loop.run();
  EXPECT_THAT(record.read(), ElementsAre(1));
  loop.runUntilIdle();
  EXPECT_THAT(record.read(), ElementsAre(1, 2));
}

TEST_F(MainLoopManualTime, AQuitWhileNotRunningEndsTheNextRunAtOnce) {
  // A quit made while no run is active is kept, and the next run returns without running the
  // queued call.
  loop.quit();
  postRecording(1);
  loop.run();
  EXPECT_TRUE(record.read().empty());
}

TEST_F(MainLoopManualTime, RunUntilStopsWhenThePredicateHolds) {
  int count = 0;
  for (int i = 0; i < 5; ++i) loop.post([&](std::int32_t) { ++count; });
  // runUntil runs calls until the predicate holds and returns true; with a limit of 0 it returns
  // false.
  EXPECT_TRUE(loop.runUntil([&] { return count == 2; }));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0));  // limit already reached
  // Drains the three calls still queued; otherwise the loop's end would run them, aborted, after
  // count is gone.
  loop.runUntilIdle();
}

// A limit too large to add to the clock means "as long as it takes", not
// "already over": the run goes on until the predicate holds, or until quit.
TEST_F(MainLoopManualTime, AHugeRunLimitNeverEndsTheRunEarly) {
  clock->advanceMs(1000);  // the sum with any limit near the largest overflows
  // Each limit is used once with runUntil, which must return true when the call has run, and once
  // with runFor, which must end only through the posted quit; no queued call left shows the quit
  // ran.
  for (const std::int64_t limitMs : {INT64_MAX, INT64_MAX / 1000, INT64_MAX / 1000 + 1}) {
    bool ran = false;
    loop.post([&](std::int32_t) { ran = true; });
    EXPECT_TRUE(loop.runUntil([&] { return ran; }, limitMs)) << limitMs;
    loop.post([&](std::int32_t) { loop.quit(); });
    loop.runFor(limitMs);
    EXPECT_EQ(loop.getQueuedCount(), 0u) << limitMs;
  }
}

// Waiting on the main thread for another thread blocks the loop: what the other
// thread posts meanwhile runs only after the waiting call has returned.
TEST_F(MainLoopManualTime, ASynchronousWaitOnTheLoopThreadDoesNotReenterTheLoop) {
  // While the outer call waits in join, the worker's post only queues, so 3 runs after the outer
  // call returns and the order is 1, 2, 3.
  loop.post([&](std::int32_t) {
    record.add(1);
    std::thread worker([&] { loop.post([&](std::int32_t) { record.add(3); }); });
    worker.join();  // the worker's post is queued before this returns
    record.add(2);
  });
  loop.runUntil([&] { return record.read().size() == 3; });
  EXPECT_THAT(record.read(), ElementsAre(1, 2, 3));
}

TEST(MainLoopShutdown, QueuedAndDelayedCallsAreAbortedInQueueOrder) {
  std::vector<std::pair<int, std::int32_t>> seen;
  {
    auto clock = std::make_shared<pp::ManualTickClock>();
    pp::MainLoop loop(clock);
    // The three calls fall due at 0, 1000 and 100000 ms on a clock that never moves, so none runs
    // before the loop is destroyed at the end of the block.
    loop.post([&](std::int32_t r) { seen.emplace_back(2, r); }, 0, 1000);
    loop.post([&](std::int32_t r) { seen.emplace_back(1, r); }, 5);
    loop.post(
        [&](std::int32_t r) {
          seen.emplace_back(3, r);
          // Posted while the loop ends: aborted too, never lost.
          loop.post([&](std::int32_t inner) { seen.emplace_back(4, inner); });
        },
        0, 100000);
  }
  // Destroying the loop runs every queued call with PP_ERROR_ABORTED in due-time order, replacing
  // the result 5 it was posted with. Call 4, posted during that, is aborted last.
  const std::vector<std::pair<int, std::int32_t>> expected = {
      {1, PP_ERROR_ABORTED}, {2, PP_ERROR_ABORTED}, {3, PP_ERROR_ABORTED}, {4, PP_ERROR_ABORTED}};
  EXPECT_EQ(seen, expected);
}

TEST(MainLoopShutdown, AbortedCallsCannotRunTheLoop) {
  bool refused = false;
  {
    pp::MainLoop loop;
    // During the loop's destruction, the aborted call's runUntilIdle throws std::logic_error.
    loop.post([&](std::int32_t) {
      try {
        loop.runUntilIdle();
      } catch (const std::logic_error&) {
        refused = true;
      }
    });
  }
  EXPECT_TRUE(refused);
}

TEST(MainLoopThreads, PostsFromManyThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 500;
  pp::MainLoop loop;
  Record record;
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // A value encodes thread and index: 1203 is thread 2, index 203. The posters may still run
        // while the loop does, so they are joined after it.
        loop.post([&, t, i](std::int32_t) {
          record.add(t * kPerThread + i);
          ++ran;
        });
      }
    });
  }
  // The run ends once all 3000 calls have run, within a 60000 ms limit.
  EXPECT_TRUE(loop.runUntil([&] { return ran.load() == kThreads * kPerThread; }, 60000));
  for (auto& poster : posters) poster.join();

  // next[t] is the index expected next from thread t; each thread's indices must come in order 0
  // to 499.
  std::vector<int> next(kThreads, 0);
  for (int value : record.read()) {
    const int t = value / kPerThread;
    EXPECT_EQ(value % kPerThread, next[t]) << "thread " << t;
    next[t] = value % kPerThread + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

TEST(MainLoopThreads, APostFromAnotherThreadWakesABlockedRun) {
  pp::MainLoop loop;
  std::thread::id ranOn;
  std::thread poster([&] {
    // The call runs on the thread that runs the loop, not on the poster's thread.
    loop.post([&](std::int32_t) {
      ranOn = std::this_thread::get_id();
      loop.quit();
    });
  });
  loop.run();  // blocks in poll until the post arrives
  poster.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainLoopThreads, QuitFromAnotherThreadEndsABlockedRun) {
  pp::MainLoop loop;
  // The test passes by returning at all: run must end whether quit comes during the run or before
  // it.
  std::thread quitter([&] { loop.quit(); });
  loop.run();
  quitter.join();
}

TEST(MainLoopThreads, ManualTimeAdvancedFromAnotherThreadReleasesADelayedCall) {
  auto clock = std::make_shared<pp::ManualTickClock>();
  pp::MainLoop loop(clock);
  bool ran = false;
  // This call falls due at 40 ms, and the clock moves only in the other thread.
  loop.post([&](std::int32_t) { ran = true; }, 0, 40);
  std::thread advancer([&] {
    clock->advanceMs(40);
    // After moving the clock, the other thread wakes the blocked loop so that it looks at due
    // times again.
    loop.wakeUp();
  });
  EXPECT_TRUE(loop.runUntil([&] { return ran; }));
  advancer.join();
}

TEST(MainLoopRealTime, ADelayIsHonouredOnTheMonotonicClock) {
  // A loop built without a clock measures delays on the steady clock, so the call runs at least 25
  // ms after posting.
  pp::MainLoop loop;
  bool ran = false;
  const auto posted = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point at;
  loop.post(
      [&](std::int32_t) {
        at = std::chrono::steady_clock::now();
        ran = true;
      },
      0, 25);
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 10000));
  EXPECT_GE(at - posted, std::chrono::milliseconds(25));
}

TEST(MainLoopRealTime, RunForReturnsOnceItsTimeHasPassed) {
  pp::MainLoop loop;
  const auto start = std::chrono::steady_clock::now();
  // With nothing queued, runFor still waits out its full 20 ms.
  loop.runFor(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace

// The delayed-task runner, scenario by scenario in virtual time: each step
// waits for the runner thread to be waiting for a given deadline, then moves
// the clock there, so no scenario sleeps.
#include "thread/timer/DelayedTaskRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/thread/DeadlineClock.h"
#include "support/thread/FunctionRunnable.h"
#include "support/thread/Latch.h"
#include "thread/Limits.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

// One log for every task of a scenario: (name, clock time at the run's start),
// in run order.
class RunLog {
 public:
  explicit RunLog(std::shared_ptr<support::DeadlineClock> clock) : mClock(std::move(clock)) {}

  void add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRuns.emplace_back(name, mClock->nowMs());
    mThreads.push_back(std::this_thread::get_id());
    mChanged.notify_all();
  }
  void awaitRuns(std::size_t count) {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return mRuns.size() >= count; });
  }
  std::vector<std::pair<std::string, std::int64_t>> runs() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRuns;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mThreads;
  }

 private:
  const std::shared_ptr<support::DeadlineClock> mClock;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::pair<std::string, std::int64_t>> mRuns;
  std::vector<std::thread::id> mThreads;
};

class Task : public thread::Runnable {
 public:
  Task(RunLog& log, std::string name, std::function<void()> body = {})
      : mLog(log), mName(std::move(name)), mBody(std::move(body)) {}
  void run() override {
    mLog.add(mName);
    if (mBody) mBody();
  }

 private:
  RunLog& mLog;
  const std::string mName;
  const std::function<void()> mBody;
};

// The runner's destructor stops and joins it, whatever the scenario left.
class DelayedScenario : public testing::Test {
 protected:
  std::shared_ptr<Task> task(const std::string& name, std::function<void()> body = {}) {
    return std::make_shared<Task>(log, name, std::move(body));
  }

  std::shared_ptr<support::DeadlineClock> clock = support::DeadlineClock::create();
  RunLog log{clock};
  thread::DelayedTaskRunner runner{clock->clock()};
};

TEST_F(DelayedScenario, TasksScheduledTogetherRunInOrderOfTheirDelays) {
  runner.schedule(task("300"), 300);
  runner.schedule(task("100"), 100);
  runner.schedule(task("200"), 200);
  runner.start();
  for (std::int64_t at : {100, 200, 300}) {
    clock->runTo(at);
    log.awaitRuns(static_cast<std::size_t>(at / 100));
  }
  EXPECT_THAT(log.runs(), ElementsAre(Pair("100", 100), Pair("200", 200), Pair("300", 300)));
  EXPECT_EQ(runner.getWaitingCount(), 0u);
}

TEST_F(DelayedScenario, ADelayOfZeroRunsAtOnceOnTheRunnersThread) {
  runner.start();
  runner.schedule(task("now"), 0);
  log.awaitRuns(1);
  EXPECT_THAT(log.runs(), ElementsAre(Pair("now", 0)));
  EXPECT_NE(log.threads()[0], std::this_thread::get_id());
}

TEST_F(DelayedScenario, TasksDueTogetherRunOneAfterTheOtherInSchedulingOrder) {
  runner.schedule(task("a"), 50);
  runner.schedule(task("b"), 50);
  runner.schedule(task("c"), 0);
  runner.start();
  log.awaitRuns(1);
  clock->runTo(50);
  log.awaitRuns(3);
  EXPECT_THAT(log.runs(), ElementsAre(Pair("c", 0), Pair("a", 50), Pair("b", 50)));
}

TEST_F(DelayedScenario, ALaterShorterTaskOvertakesAnEarlierLongerOne) {
  runner.schedule(task("500"), 500);
  runner.start();
  clock->awaitDeadline(500);
  clock->setMs(100);
  runner.schedule(task("100"), 100);
  clock->runTo(200);
  log.awaitRuns(1);
  clock->runTo(500);
  log.awaitRuns(2);
  EXPECT_THAT(log.runs(), ElementsAre(Pair("100", 200), Pair("500", 500)));
}

// Only the waits count time: a 1 s run delays the tasks that were waiting by
// its length, and a task scheduled during it starts counting when it returns.
TEST_F(DelayedScenario, ALongRunDelaysTheOthersByItsLength) {
  support::Latch inRun;
  support::Latch release;
  runner.schedule(task("long",
                       [&] {
                         inRun.open();
                         release.wait();
                       }),
                  0);
  runner.schedule(task("pending 300"), 300);
  runner.start();
  inRun.wait();
  runner.schedule(task("during 100"), 100);
  clock->setMs(1000);  // the run takes 1 s
  release.open();
  clock->runTo(1100);
  log.awaitRuns(2);
  clock->runTo(1300);
  log.awaitRuns(3);
  EXPECT_THAT(log.runs(),
              ElementsAre(Pair("long", 0), Pair("during 100", 1100), Pair("pending 300", 1300)));
}

TEST_F(DelayedScenario, ATaskMayScheduleFurtherTasksOnItsRunner) {
  runner.schedule(task("first", [&] { runner.schedule(task("second"), 20); }), 10);
  runner.start();
  clock->runTo(10);
  log.awaitRuns(1);
  clock->runTo(30);
  log.awaitRuns(2);
  EXPECT_THAT(log.runs(), ElementsAre(Pair("first", 10), Pair("second", 30)));
}

TEST_F(DelayedScenario, StopDropsWaitingTasksWithoutWaitingForTheirDelays) {
  std::weak_ptr<Task> watched;
  {
    auto waiting = task("waiting");
    watched = waiting;
    runner.schedule(waiting, 100000);
  }
  runner.start();
  clock->awaitDeadline(100000);
  runner.stop();
  runner.join();
  runner.schedule(task("after stop"), 0);   // dropped
  EXPECT_EQ(runner.getWaitingCount(), 1u);  // the one left when stopped, never run
  EXPECT_THAT(log.runs(), ElementsAre());
  EXPECT_FALSE(watched.expired());
}

// A stop the runner learns of together with a new task (both arrived while
// it slept with nothing to do) ends it at once, without that task's delay;
// the clock never gets there, so a runner that waited would never be joined.
TEST(DelayedTaskRunnerStop, AStopArrivingWithANewTaskIsNotHeldUpByItsDelay) {
  for (int round = 0; round < 100; ++round) {
    auto clock = support::DeadlineClock::create();
    thread::DelayedTaskRunner runner(clock->clock());
    support::Latch ran;
    runner.schedule(std::make_shared<support::FunctionRunnable>([&] { ran.open(); }), 0);
    runner.start();
    ran.wait();  // the runner is on its way back to an empty wait
    runner.schedule(std::make_shared<support::FunctionRunnable>([] {}), 100000);
    runner.stop();
    runner.join();
  }
}

TEST_F(DelayedScenario, ADelayOfNoLimitNeverFallsDue) {
  runner.schedule(task("never"), thread::kNoLimit);
  runner.start();
  runner.schedule(task("soon"), 4000);
  clock->runTo(4000);
  log.awaitRuns(1);
  // Another task's long wait is no reason to run it either.
  runner.schedule(task("an hour later"), 3600000);
  clock->runTo(3604000);
  log.awaitRuns(2);
  EXPECT_THAT(log.runs(), ElementsAre(Pair("soon", 4000), Pair("an hour later", 3604000)));
  EXPECT_EQ(runner.getWaitingCount(), 1u);
}

TEST(DelayedTaskRunnerLifetime, DestroyingARunnerWithWaitingTasksReleasesThemUnrun) {
  auto clock = support::DeadlineClock::create();
  RunLog log(clock);
  std::weak_ptr<Task> watched;
  {
    thread::DelayedTaskRunner runner(clock->clock());
    auto waiting = std::make_shared<Task>(log, "waiting");
    watched = waiting;
    runner.schedule(waiting, 5000);
    waiting.reset();
    runner.start();
    clock->awaitDeadline(5000);
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_THAT(log.runs(), ElementsAre());
  { thread::DelayedTaskRunner unstarted; }
}

TEST(DelayedTaskRunnerFailures, ATaskThatThrowsEndsTheRunnerWithOneErrorLine) {
  auto clock = support::DeadlineClock::create();
  RunLog log(clock);
  thread::DelayedTaskRunner runner(clock->clock());
  testing::internal::CaptureStderr();
  runner.schedule(support::throwingRunnable(), 0);
  runner.start();
  runner.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_THAT(err, testing::HasSubstr("Error"));
  runner.schedule(std::make_shared<Task>(log, "later"), 0);
  EXPECT_THAT(log.runs(), ElementsAre());
}

TEST(DelayedTaskRunnerDeathTest, EmptyTasksAreFatalChecks) {
  thread::DelayedTaskRunner runner;
  EXPECT_DEATH(runner.schedule(nullptr, 0), "aTask");
  EXPECT_DEATH(thread::DelayedTaskRunner::DelayedTask(nullptr, 0), "mTask");
}

TEST(DelayedTaskRunnerWallClock, TasksRunNoEarlierThanTheirDelays) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, Clock::duration>> runs;
  // Each task's due time lies between its delay added to the moment before
  // its schedule call and to the moment after: a loaded machine may stall
  // between the calls, so the order is checked against those windows.
  std::map<int, std::pair<Clock::duration, Clock::duration>> due;
  thread::DelayedTaskRunner runner;
  runner.start();
  const auto start = Clock::now();
  for (int delay : {30, 10, 20}) {
    const auto before = Clock::now() - start;
    runner.schedule(support::runnable([&, delay] {
                      std::lock_guard<std::mutex> lock(mutex);
                      runs.emplace_back(delay, Clock::now() - start);
                      changed.notify_all();
                    }),
                    static_cast<std::uint32_t>(delay));
    const auto after = Clock::now() - start;
    std::lock_guard<std::mutex> lock(mutex);
    due[delay] = {before + std::chrono::milliseconds(delay), after + std::chrono::milliseconds(delay)};
  }
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return runs.size() == 3; });
  ASSERT_EQ(runs.size(), 3u);
  // Waits count whole milliseconds, rounded: each wake-up may round up by under 1 ms.
  const auto rounding = std::chrono::milliseconds(2);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(runs[i].first);
    EXPECT_GE(runs[i].second, due[runs[i].first].first - rounding);
    for (std::size_t j = i + 1; j < 3; ++j) {
      // A task run later was never due surely before this one.
      EXPECT_GE(due[runs[j].first].second + rounding, due[runs[i].first].first)
          << runs[j].first << " ran after " << runs[i].first;
    }
  }
}

}  // namespace

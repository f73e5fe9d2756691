// The periodic timer, scenario by scenario in virtual time: each step waits
// for the timer thread to be waiting for a given deadline, then moves the
// clock there, so no scenario sleeps.
#include "thread/timer/Timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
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
using State = thread::Timer::Scheduler::State;

// Records the clock's time at the start of each run; the body, if any, runs
// after that.
class RecordingTask : public thread::Runnable {
 public:
  // The body is optional; with an empty function each run only records its start time.
  RecordingTask(std::shared_ptr<support::DeadlineClock> clock, std::function<void()> body = {})
      : mClock(std::move(clock)), mBody(std::move(body)) {}

  // The start time is taken before the body, so a body that moves the clock to model a run's
  // length does not shift the recorded start.
  void run() override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStarts.push_back(mClock->nowMs());
    }
    if (mBody) mBody();
    // The body runs with mMutex released, so it can block on a latch or call back into the timer
    // while the test reads starts(); the finished count rises only after the body returns.
    std::lock_guard<std::mutex> lock(mMutex);
    ++mFinished;
    mChanged.notify_all();
  }

  // Blocks until `runs` runs have returned.
  void awaitRuns(std::size_t runs) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate covers spurious wake-ups, and because it compares with >=, asking for a count
    // already reached returns at once.
    mChanged.wait(lock, [&] { return mFinished >= runs; });
  }
  // Returns a copy taken under the lock, because the timer thread may still be appending.
  std::vector<std::int64_t> starts() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarts;
  }

 private:
  const std::shared_ptr<support::DeadlineClock> mClock;
  const std::function<void()> mBody;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::int64_t> mStarts;
  // Counts runs whose body has returned; during a run, mStarts already holds one more entry than
  // this count.
  std::size_t mFinished = 0;
};

// The timer's destructor stops and joins it, whatever the scenario left.
class TimerScenario : public testing::Test {
 protected:
  std::shared_ptr<RecordingTask> task(std::function<void()> body = {}) {
    return std::make_shared<RecordingTask>(clock, std::move(body));
  }
  void start() { timer.start(); }
  // Polls the timer's state, yielding each time, until it matches; there is no time-out.
  void awaitState(State state) {
    while (timer.getState() != state) std::this_thread::yield();
  }

  // The clock is declared before the timer, so it is built first and destroyed last, and the
  // timer's destructor still finds its clock.
  std::shared_ptr<support::DeadlineClock> clock = support::DeadlineClock::create();
  thread::Timer timer{clock->clock()};
};

// Worked trace: run 1 starts at 0 and its body moves the clock to 5, so the next deadline is 5 +
// 16 = 21. That run ends at 26, giving 42, and the run ending at 47 gives 63.
TEST_F(TimerScenario, ZeroDelaySixteenMsPeriodRunsAtOnceThenSixteenMsAfterEachRun) {
  // Each run takes 5 ms: the period counts from a run's end.
  auto t = task([this] { clock->setMs(clock->nowMs() + 5); });
  timer.schedule(t, 0, 16, thread::Timer::getInfinitelyManyTimes());
  start();
  // A zero delay runs without any clock move.
  t->awaitRuns(1);
  std::size_t runs = 1;
  for (std::int64_t next : {21, 42, 63}) {
    clock->runTo(next);
    t->awaitRuns(++runs);
  }
  // The empty pointer cancels whatever task is current, and waiting for Idle before reading
  // starts() means no further run can be recorded.
  timer.cancel(nullptr);
  awaitState(State::Idle);
  EXPECT_THAT(t->starts(), ElementsAre(0, 21, 42, 63));
}

// In each row, runs start at delay, delay + period, and so on, and the timer goes idle one period
// after the last run; with a count of 0 it goes idle when the delay ends. For example, 100, 50, 3
// runs at 100, 150 and 200 and is idle at 250.
TEST(TimerCounts, AFiniteCountRunsThatOftenAndGoesIdleAPeriodAfterTheLastRun) {
  struct Case {
    std::uint32_t delay;
    std::uint32_t period;
    std::uint32_t count;
    std::vector<std::int64_t> runs;  // start times
    std::int64_t idleAt;
  };
  // The last row, zero delay and zero period, runs twice at time 0 and goes idle without the clock
  // ever moving.
  const Case cases[] = {
      {100, 50, 1, {100}, 150}, {100, 50, 3, {100, 150, 200}, 250},
      {0, 30, 2, {0, 30}, 60},  {100, 50, 0, {}, 100},  // never runs; idle after the delay
      {0, 0, 2, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    auto clock = support::DeadlineClock::create();
    thread::Timer timer(clock->clock());
    auto t = std::make_shared<RecordingTask>(clock);
    timer.schedule(t, c.delay, c.period, c.count);
    timer.start();
    // The next expected start: runs take no clock time here, so each start is the previous one
    // plus the period.
    std::int64_t next = c.delay;
    for (std::size_t run = 1; run <= c.runs.size(); ++run) {
      // A deadline already reached, as with a zero delay or period, needs no clock move before the
      // run.
      if (next > clock->nowMs()) clock->runTo(next);
      t->awaitRuns(run);
      next += c.period;
    }
    if (c.idleAt > clock->nowMs()) clock->runTo(c.idleAt);
    while (timer.getState() != State::Idle) std::this_thread::yield();
    // The messages carry count and period so a failing row can be told apart.
    EXPECT_EQ(t->starts(), c.runs) << "count " << c.count << " period " << c.period;
    EXPECT_EQ(clock->nowMs(), c.idleAt) << "count " << c.count << " period " << c.period;
    // Each row stops and joins its own timer before the next row builds a fresh clock and timer.
    timer.stop();
    timer.join();
  }
}

// The second schedule, at clock 40 with delay 100, replaces both the task and the pending deadline
// of 100, so the new deadline is 140. One run and one period later, the timer is idle at 150.
TEST_F(TimerScenario, ScheduleDuringTheDelayRestartsItAndOnlyTheNewTaskRuns) {
  auto first = task();
  auto second = task();
  timer.schedule(first, 100, 10, 1);
  start();
  // The timer thread is now inside the first delay, so the reschedule interrupts that wait.
  clock->awaitDeadline(100);
  // Moves time forward without reaching the old deadline of 100.
  clock->setMs(40);
  timer.schedule(second, 100, 10, 1);
  clock->runTo(140);
  second->awaitRuns(1);
  clock->runTo(150);
  awaitState(State::Idle);
  EXPECT_THAT(first->starts(), ElementsAre());
  EXPECT_THAT(second->starts(), ElementsAre(140));
}

// The second task's delay counts from the end of the blocked run, not from when it was scheduled.
// The run ends at 7, so the second task starts at 7 + 30 = 37, and the first task, though
// scheduled without limit, runs only once.
TEST_F(TimerScenario, ScheduleDuringARunLetsItCompleteThenTheNewTaskWaitsItsOwnDelay) {
  support::Latch inRun;
  support::Latch release;
  auto first = task([&] {
    inRun.open();
    release.wait();
  });
  auto second = task();
  timer.schedule(first, 0, 10, thread::Timer::getInfinitelyManyTimes());
  start();
  // Scheduling only after the run has begun puts the schedule call inside the run.
  inRun.wait();
  timer.schedule(second, 30, 10, 1);  // returns at once: the run holds no lock
  clock->setMs(7);                    // the run takes 7 ms
  release.open();
  first->awaitRuns(1);
  clock->runTo(37);
  second->awaitRuns(1);
  EXPECT_THAT(first->starts(), ElementsAre(0));
  EXPECT_THAT(second->starts(), ElementsAre(37));
}

// Cancelling another task leaves the current one running. Cancelling the current task or an empty
// pointer takes the timer to Idle after its single run at 0.
TEST_F(TimerScenario, CancelActsOnlyOnTheCurrentTaskOrOnAnEmptyPointer) {
  struct Case {
    const char* name;
    bool emptyPointer;
    bool sameTask;
    bool cancels;
  };
  const Case cases[] = {
      {"another task", false, false, false},
      {"the current task", false, true, true},
      {"an empty pointer", true, false, true},
  };
  for (const Case& c : cases) {
    auto clock = support::DeadlineClock::create();
    thread::Timer timer(clock->clock());
    auto current = std::make_shared<RecordingTask>(clock);
    auto other = std::make_shared<RecordingTask>(clock);
    timer.schedule(current, 0, 10, thread::Timer::getInfinitelyManyTimes());
    timer.start();
    current->awaitRuns(1);
    // The thread is now in the period wait after run 1, which is where each cancel lands.
    clock->awaitDeadline(10);
    timer.cancel(c.emptyPointer ? nullptr : c.sameTask ? current : other);
    if (c.cancels) {
      while (timer.getState() != State::Idle) std::this_thread::yield();
      EXPECT_THAT(current->starts(), ElementsAre(0)) << c.name;
    } else {
      // RunningTask also covers the wait between runs.
      EXPECT_EQ(timer.getState(), State::RunningTask) << c.name;
      // The surviving task's next run is due at 0 + 10.
      clock->runTo(10);
      current->awaitRuns(2);
      EXPECT_THAT(current->starts(), ElementsAre(0, 10)) << c.name;
    }
    timer.stop();
    timer.join();
  }
}

// The body calls cancel on the timer thread itself; if that call waited for the run to end, the
// run would never finish and awaitRuns would block.
TEST_F(TimerScenario, CancelFromInsideTheTaskReturnsAtOnceAndTheTimerGoesIdle) {
  auto t = task([this] { timer.cancel(nullptr); });
  timer.schedule(t, 0, 10, thread::Timer::getInfinitelyManyTimes());
  start();
  t->awaitRuns(1);
  awaitState(State::Idle);
  EXPECT_THAT(t->starts(), ElementsAre(0));
}

// Trace: the one-run task runs at 0, waits its period to 10 and goes Idle, then rescheduled with
// delay 5 runs at 15. The forever task, scheduled at clock 15 with delay 0, runs at once. It is
// cancelled and scheduled again with the clock still at 15, hence two starts at 15.
TEST_F(TimerScenario, AnIdleOrCancelledTimerRunsAgainWhenScheduledAgain) {
  auto once = task();
  timer.schedule(once, 0, 10, 1);
  start();
  clock->runTo(10);
  awaitState(State::Idle);
  timer.schedule(once, 5, 10, 1);  // the same task again, from Idle
  clock->runTo(15);
  once->awaitRuns(2);
  auto forever = task();
  timer.schedule(forever, 0, 10, thread::Timer::getInfinitelyManyTimes());
  forever->awaitRuns(1);  // (the earlier one was cancelled during its period)
  timer.cancel(forever);
  awaitState(State::Idle);
  timer.schedule(forever, 0, 10, thread::Timer::getInfinitelyManyTimes());
  forever->awaitRuns(2);
  EXPECT_THAT(once->starts(), ElementsAre(0, 15));
  EXPECT_THAT(forever->starts(), ElementsAre(15, 15));
}

// stop() from inside the run ends the thread after that run returns, so join() returns and the
// state stays Stopped.
TEST_F(TimerScenario, StopFromInsideTheTaskEndsTheTimerThread) {
  auto t = task([this] { timer.stop(); });
  timer.schedule(t, 0, 10, thread::Timer::getInfinitelyManyTimes());
  start();
  timer.join();
  EXPECT_THAT(t->starts(), ElementsAre(0));
  EXPECT_EQ(timer.getState(), State::Stopped);
}

// A zero period with no count limit would start the next run at once; because stop() comes during
// run 1, no run follows.
TEST_F(TimerScenario, StopDuringARunLetsItCompleteAndNoFurtherRunStarts) {
  support::Latch inRun;
  support::Latch release;
  auto t = task([&] {
    inRun.open();
    release.wait();
  });
  timer.schedule(t, 0, 0, thread::Timer::getInfinitelyManyTimes());
  start();
  inRun.wait();
  timer.stop();  // returns while the run is still in progress
  release.open();
  timer.join();
  EXPECT_THAT(t->starts(), ElementsAre(0));
}

// Once stopped, schedule and cancel leave the state at Stopped, and a later start() runs no task.
TEST_F(TimerScenario, ScheduleAndCancelAfterStopAreIgnored) {
  auto t = task();
  timer.stop();
  timer.schedule(t, 0, 10, 1);
  timer.cancel(nullptr);
  EXPECT_EQ(timer.getState(), State::Stopped);
  start();
  timer.join();  // the thread sees Stopped and ends
  EXPECT_THAT(t->starts(), ElementsAre());
}

// A delay of kNoLimit waits with no deadline, so the clock reports no waiter and even a far clock
// move starts nothing. A new schedule with delay 0 ends that wait and runs.
TEST_F(TimerScenario, ADelayOfNoLimitNeverRunsUntilReScheduled) {
  auto never = task();
  auto later = task();
  timer.schedule(never, thread::kNoLimit, 10, 1);
  start();
  awaitState(State::RunningTask);  // waiting without a deadline
  clock->setMs(10000000);
  EXPECT_EQ(clock->getWaiterCount(), 0);
  timer.schedule(later, 0, 10, 1);
  later->awaitRuns(1);
  EXPECT_THAT(never->starts(), ElementsAre());
}

// A period of kNoLimit gives one run at 0 and then a wait that no clock move ends, so the state
// stays RunningTask.
TEST_F(TimerScenario, APeriodOfNoLimitRunsOnceThenWaitsForEver) {
  auto t = task();
  timer.schedule(t, 0, thread::kNoLimit, thread::Timer::getInfinitelyManyTimes());
  start();
  t->awaitRuns(1);
  clock->setMs(10000000);
  EXPECT_EQ(timer.getState(), State::RunningTask);
  EXPECT_THAT(t->starts(), ElementsAre(0));
}

// The timer holds its own reference to the task while it waits. Destroying the timer neither waits
// out the 100000 ms delay nor runs the task, and it drops that reference.
TEST(TimerLifetime, DestroyingATimerWithAPendingTaskNeitherWaitsNorRunsIt) {
  auto clock = support::DeadlineClock::create();
  std::weak_ptr<RecordingTask> watched;
  {
    thread::Timer timer(clock->clock());
    auto t = std::make_shared<RecordingTask>(clock);
    watched = t;
    timer.schedule(t, 100000, 10, 1);
    timer.start();
    // The timer is destroyed while its thread is inside the delay wait.
    clock->awaitDeadline(100000);
    t.reset();
    EXPECT_FALSE(watched.expired());  // the timer keeps its task
  }
  EXPECT_TRUE(watched.expired());
}

// A timer built without a clock and never started destructs without blocking, and so does one
// started with nothing scheduled; the idle one is destroyed at the test's end.
TEST(TimerLifetime, DestroyingAnIdleOrUnstartedTimerReturns) {
  { thread::Timer unstarted; }
  thread::Timer idle;
  idle.start();
  while (idle.getState() != State::Idle) std::this_thread::yield();
}

// A throwing task ends the timer thread after one stderr line containing Error. The timer still
// accepts a new schedule afterwards, which leaves it TaskScheduled with no thread to run it.
TEST(TimerFailures, ATaskThatThrowsEndsTheTimerThreadWithOneErrorLine) {
  auto clock = support::DeadlineClock::create();
  thread::Timer timer(clock->clock());
  auto later = std::make_shared<RecordingTask>(clock);
  testing::internal::CaptureStderr();
  timer.schedule(support::throwingRunnable(), 0, 10, 1);
  timer.start();
  timer.join();  // the thread ended
  const std::string err = testing::internal::GetCapturedStderr();
  // Exactly one line feed means exactly one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_THAT(err, testing::HasSubstr("Error"));
  timer.schedule(later, 0, 10, 1);  // stored, never run
  EXPECT_EQ(timer.getState(), State::TaskScheduled);
  EXPECT_THAT(later->starts(), ElementsAre());
}

// An empty task pointer ends the process, and the death output must mention aTask.
TEST(TimerDeathTest, AnEmptyTaskIsAFatalCheck) {
  thread::Timer timer;
  EXPECT_DEATH(timer.schedule(nullptr, 0, 0, 1), "aTask");
}

// Uses the real steady clock: four starts give three gaps, and each gap must be at least 15 ms.
TEST(TimerWallClock, SixteenMsPeriodRunsAtLeastSixteenMsApart) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::chrono::steady_clock::time_point> starts;
  thread::Timer timer;
  timer.schedule(support::runnable([&] {
                   std::lock_guard<std::mutex> lock(mutex);
                   starts.push_back(std::chrono::steady_clock::now());
                   changed.notify_all();
                 }),
                 0, 16, thread::Timer::getInfinitelyManyTimes());
  timer.start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits for at least four recorded starts; the loop below checks every gap that was recorded,
    // however many runs there were.
    changed.wait(lock, [&] { return starts.size() >= 4; });
  }
  // join() ends the timer thread, so the loop below reads starts without the mutex and no run can
  // append meanwhile.
  timer.stop();
  timer.join();
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(15)) << i;
  }
}

}  // namespace

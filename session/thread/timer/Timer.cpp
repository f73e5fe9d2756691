/*
 * Runs one repeating task through the Scheduler state machine, whose run() is the timer thread's
 * body. Other threads change the state and timings under the mutex and notify the condition; the
 * waiting thread sees the state differ and acts on it. Changes made while the task runs are seen
 * when the run returns.
 */
#include "thread/timer/Timer.h"

#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/TimeoutException.h"
#include "thread/Unlock.h"
#include "util/Assertion.h"

namespace thread {

Timer::Scheduler::Scheduler(const Clock& clock)
    : condition(clock), mState(Idle), delay(0), period(0), count(0) {}

void Timer::Scheduler::schedule(const std::shared_ptr<Runnable>& aTask, std::uint32_t delay,
                                std::uint32_t period, std::uint32_t count) {
  UTIL_FATAL_CHECK(aTask);
  // Done before taking the lock, because cancelTask locks the mutex itself; it also wakes a thread
  // that is waiting out the old task's delay or period.
  cancelTask(nullptr);
  Lock lock(mutex);
  if (mState == Stopped) return;
  mTask = aTask;
  mState = TaskScheduled;
  this->delay = delay;
  this->period = period;
  this->count = count;
  condition.notify();
}

void Timer::Scheduler::cancelTask(const std::shared_ptr<Runnable>& task) {
  Lock lock(mutex);
  if (mState != Stopped && (!task || task == mTask)) {
    mState = TaskCancelled;
    condition.notify();
  }
}

void Timer::Scheduler::stop() {
  Lock lock(mutex);
  mState = Stopped;
  condition.notify();
}

Timer::Scheduler::State Timer::Scheduler::getState() const {
  Lock lock(mutex);
  return mState;
}

// A state change by another thread ends the wait. For example, with ms 1000 and an early wake at
// 400 with the state unchanged, it waits 600 more.
void Timer::Scheduler::waitFor(std::uint32_t ms) {
  const State before = mState;
  try {
    const std::uint32_t elapsed = condition.wait(mutex, ms);
    if (mState != before || ms == kNoLimit || elapsed >= ms) return;
    // Woken early with nothing changed: wait once more for the rest.
    condition.wait(mutex, ms - elapsed);
  } catch (const TimeoutException&) {
    // The time has passed: the normal end of a delay or a period.
  }
}

void Timer::Scheduler::run() {
  Lock lock(mutex);
  for (;;) {
    switch (mState) {
      case Stopped:
        return;
      case Idle:
        waitFor(kNoLimit);
        break;
      case TaskCancelled:
        mState = Idle;
        waitFor(kNoLimit);
        break;
      case TaskScheduled:
        // Set before the delay, so a cancel or a schedule made during it shows up as a change of
        // state.
        mState = RunningTask;
        waitFor(delay);
        // Stopped, cancelled or re-scheduled meanwhile: the loop handles it.
        if (mState == RunningTask) {
          if (count == kNoLimit) {
            repeatTaskInfinitelyManyTimes();
          } else {
            repeatTaskFinitelyManyTimes();
          }
        }
        break;
      default:
        // Only RunningTask can get here, and this loop never starts from it, so the check fails
        // and aborts.
        UTIL_FATAL_CHECK(mState == TaskScheduled);
    }
  }
}

void Timer::Scheduler::repeatTaskInfinitelyManyTimes() {
  UTIL_FATAL_CHECK(mState == RunningTask);
  while (mState == RunningTask) {
    runTask();
    if (!stillRunning()) return;
    waitFor(period);
    if (!stillRunning()) return;
  }
}

void Timer::Scheduler::repeatTaskFinitelyManyTimes() {
  UTIL_FATAL_CHECK(mState == RunningTask);
  // A count of 0 runs nothing: the timer goes Idle once the delay has passed.
  if (count == 0) {
    mState = Idle;
    return;
  }
  // With count 3: run, period, runs 1; run, period, runs 2; run, period, runs 3, then Idle. That
  // makes three runs and three periods.
  for (std::uint32_t runs = 0;;) {
    runTask();
    if (!stillRunning()) return;
    waitFor(period);  // after the last run too, before going Idle
    if (!stillRunning()) return;
    if (++runs == count) {
      mState = Idle;
      return;
    }
  }
}

void Timer::Scheduler::runTask() {
  UTIL_FATAL_CHECK(mTask);
  // A second reference: a schedule during the run may replace mTask.
  const std::shared_ptr<Runnable> task = mTask;
  Unlock unlock(mutex);
  task->run();
}

bool Timer::Scheduler::stillRunning() {
  if (mState == TaskCancelled) mState = Idle;
  return mState == RunningTask;
}

Timer::Timer() : Timer(Clock()) {}

// mScheduler is declared before mThread, so it already exists when mThread is given it as its
// runnable.
Timer::Timer(const Clock& clock)
    : mScheduler(std::make_shared<Scheduler>(clock)), mThread(mScheduler) {}

Timer::~Timer() {
  // This body runs before the members are destroyed, so the thread has already been told to return
  // when mThread goes.
  mScheduler->stop();
}

void Timer::start() {
  mThread.start();
}

void Timer::join() {
  mThread.join();
}

void Timer::schedule(const std::shared_ptr<Runnable>& task, std::uint32_t delay,
                     std::uint32_t period, std::uint32_t count) {
  mScheduler->schedule(task, delay, period, count);
}

void Timer::cancel(const std::shared_ptr<Runnable>& task) {
  mScheduler->cancelTask(task);
}

void Timer::stop() {
  mScheduler->stop();
}

Timer::Scheduler::State Timer::getState() const {
  return mScheduler->getState();
}

std::uint32_t Timer::getInfinitelyManyTimes() {
  return kNoLimit;
}

}  // namespace thread

// A periodic timer: runs one runnable on a thread of its own after a delay,
// then again a period after each run has returned, a given number of times or
// without end, until it is cancelled, re-scheduled or stopped. At most one
// task is scheduled at a time; scheduling replaces it.
//
// The work is done by Timer::Scheduler, a small state machine that is the
// timer thread's runnable. Its waits go through the Clock it is given, so a
// test clock decides when a delay or a period has passed.
//
// schedule, cancel and stop are safe from any thread, the task itself
// included: the task runs with the timer's mutex released, so none of them
// waits for a running task; their effect is seen when the run returns.
//
// A task that throws util::Exception ends the timer thread with one "Error"
// line; later schedules are stored but never run. Other exceptions are the
// task's to catch.
#ifndef THREAD_TIMER_TIMER_H
#define THREAD_TIMER_TIMER_H

#include <cstdint>
#include <memory>

#include "thread/Clock.h"
#include "thread/ConditionVariable.h"
#include "thread/Mutex.h"
#include "thread/Runnable.h"
#include "thread/Thread.h"
#include "util/Uncopyable.h"

namespace thread {

class Timer : public util::Uncopyable {
 public:
  class Scheduler : public Runnable, public util::Uncopyable {
   public:
    enum State : std::int32_t {
      Idle = 0,
      TaskScheduled = 1,
      RunningTask = 2,  // waiting for the delay or a period, or running the task
      TaskCancelled = 3,
      Stopped = 4,
    };

    explicit Scheduler(const Clock& clock);

    // Cancels what is scheduled or running, then (unless Stopped) stores
    // `aTask` to run after `delay` ms, then every `period` ms after a run has
    // returned, `count` times (kNoLimit: without end). A delay or period of
    // kNoLimit waits without end. An empty task is a fatal check.
    void schedule(const std::shared_ptr<Runnable>& aTask, std::uint32_t delay, std::uint32_t period,
                  std::uint32_t count);
    // Cancels the current task when `task` is empty or is it; otherwise, and
    // once Stopped, does nothing. A run in progress completes.
    void cancelTask(const std::shared_ptr<Runnable>& task);
    // Final: the timer thread returns as soon as it looks (after a run in
    // progress); schedule and cancelTask have no effect any more.
    void stop();
    State getState() const;

    // The timer thread's body.
    void run() override;

   private:
    // The steps below are called with `mutex` held.
    void waitFor(std::uint32_t ms);
    void repeatTaskInfinitelyManyTimes();
    void repeatTaskFinitelyManyTimes();
    // Runs mTask with the mutex released.
    void runTask();
    // After a run or a period: whether the repetition goes on (TaskCancelled
    // becomes Idle here).
    bool stillRunning();

    mutable Mutex mutex;  // guards every field below
    ConditionVariable condition;
    State mState;
    std::shared_ptr<Runnable> mTask;  // kept after a cancellation until replaced
    std::uint32_t delay;
    std::uint32_t period;
    std::uint32_t count;
  };

  // Waits on the wall clock, or on `clock`. The thread is made, not started.
  Timer();
  explicit Timer(const Clock& clock);
  // Stops the timer, then joins its thread if it runs (unless destroyed on
  // the timer thread itself), so destruction never waits for a delay.
  ~Timer() override;

  // The timer thread (see thread::Thread for their failures).
  void start();
  void join();

  void schedule(const std::shared_ptr<Runnable>& task, std::uint32_t delay, std::uint32_t period,
                std::uint32_t count);
  void cancel(const std::shared_ptr<Runnable>& task);
  void stop();
  Scheduler::State getState() const;

  // The count that means without end: 4294967295.
  static std::uint32_t getInfinitelyManyTimes();

 private:
  const std::shared_ptr<Scheduler> mScheduler;
  Thread mThread;
};

}  // namespace thread

#endif  // THREAD_TIMER_TIMER_H

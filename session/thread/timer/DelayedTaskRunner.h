// Runs runnables once each, on a thread of its own, each after a delay of its
// own; the one that falls due first runs first, one at a time.
//
// The work is done by DelayedTaskRunner::Scheduler, the runner thread's
// runnable, which keeps the waiting tasks with their remaining time and counts
// that time down by what its waits report; its waits go through the Clock it
// is given. Only the waits count: the time a task takes to run is not taken
// off the others, so each later task falls due later by that much, and a task
// scheduled during a run starts counting when the run has returned. A delay of
// kNoLimit never falls due: the task waits until the runner is stopped.
//
// schedule and stop are safe from any thread, tasks included (they run with
// the runner's mutex released). After stop no task runs any more, and new
// ones are dropped without a word.
//
// A task that throws util::Exception ends the runner thread with one "Error"
// line; no later task runs. Other exceptions are the task's to catch.
#ifndef THREAD_TIMER_DELAYEDTASKRUNNER_H
#define THREAD_TIMER_DELAYEDTASKRUNNER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "thread/Clock.h"
#include "thread/ConditionVariable.h"
#include "thread/Mutex.h"
#include "thread/Runnable.h"
#include "thread/Thread.h"
#include "util/Uncopyable.h"

namespace thread {

class DelayedTaskRunner : public util::Uncopyable {
 public:
  // A task and the milliseconds it still has to wait. A value.
  class DelayedTask : public Runnable {
   public:
    // An empty task is a fatal check.
    DelayedTask(std::shared_ptr<Runnable> task, std::uint32_t delay);
    void run() override;

    std::shared_ptr<Runnable> mTask;  // never empty
    std::uint32_t remaining;          // kNoLimit: never due
  };

  class Scheduler : public util::Uncopyable, public Runnable {
   public:
    explicit Scheduler(const Clock& clock);

    // Queues `aTask` to run `delay` ms from when the runner thread takes it
    // in; dropped once stopped. An empty task is a fatal check.
    void schedule(const std::shared_ptr<Runnable>& aTask, std::uint32_t delay);
    void stop();
    // Tasks scheduled and not yet run or dropped.
    std::size_t getWaitingCount() const;

    // The runner thread's body.
    void run() override;

   private:
    mutable Mutex mutex;  // guards every field below
    ConditionVariable condition;
    std::vector<DelayedTask> incoming;  // scheduled since the thread last looked
    std::vector<DelayedTask> pending;   // being counted down
    bool stopped;
  };

  // Waits on the wall clock, or on `clock`. The thread is made, not started;
  // tasks scheduled before start are kept until it starts.
  DelayedTaskRunner();
  explicit DelayedTaskRunner(const Clock& clock);
  // Stops the runner, then joins its thread if it runs (unless destroyed on
  // the runner thread itself); tasks still waiting are released unrun.
  ~DelayedTaskRunner() override;

  // The runner thread (see thread::Thread for their failures).
  void start();
  void join();

  void schedule(const std::shared_ptr<Runnable>& aTask, std::uint32_t delay);
  void stop();
  std::size_t getWaitingCount() const;

 private:
  const std::shared_ptr<Scheduler> mScheduler;
  Thread mThread;
};

}  // namespace thread

#endif  // THREAD_TIMER_DELAYEDTASKRUNNER_H

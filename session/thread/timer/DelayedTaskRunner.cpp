/*
 * Runs delayed Runnables on one thread, which start launches. schedule adds a task and its delay
 * in ms to the scheduler's incoming list under its mutex and notifies it. The scheduler's loop
 * merges incoming into pending and sorts by remaining delay. It waits for the soonest, deducts the
 * time waited from every task, and runs the first due task with the mutex released. stop marks the
 * scheduler stopped: waiting tasks then never run and later schedules are dropped.
 */
#include "thread/timer/DelayedTaskRunner.h"

#include <algorithm>

#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/TimeoutException.h"
#include "thread/Unlock.h"
#include "util/Assertion.h"

namespace thread {

DelayedTaskRunner::DelayedTask::DelayedTask(std::shared_ptr<Runnable> task, std::uint32_t delay)
    : mTask(std::move(task)), remaining(delay) {
  UTIL_FATAL_CHECK(mTask);
}

void DelayedTaskRunner::DelayedTask::run() {
  mTask->run();
}

DelayedTaskRunner::Scheduler::Scheduler(const Clock& clock) : condition(clock), stopped(false) {}

void DelayedTaskRunner::Scheduler::schedule(const std::shared_ptr<Runnable>& aTask,
                                            std::uint32_t delay) {
  UTIL_FATAL_CHECK(aTask);
  Lock lock(mutex);
  // After stop a scheduled task is dropped silently, with nothing thrown.
  if (stopped) return;
  incoming.emplace_back(aTask, delay);
  condition.notify();
}

void DelayedTaskRunner::Scheduler::stop() {
  Lock lock(mutex);
  stopped = true;
  condition.notify();
}

std::size_t DelayedTaskRunner::Scheduler::getWaitingCount() const {
  Lock lock(mutex);
  return incoming.size() + pending.size();
}

void DelayedTaskRunner::Scheduler::run() {
  Lock lock(mutex);
  for (;;) {
    if (stopped) return;  // tasks still waiting never run
    while (incoming.empty() && pending.empty()) {
      condition.wait(mutex);
      if (stopped) break;
    }
    // A stop that came with a new task must not wait that task's delay.
    if (stopped) return;
    pending.insert(pending.end(), incoming.begin(), incoming.end());
    incoming.clear();
    if (pending.empty()) continue;

    // A stable sort keeps tasks of equal delay in the order they were scheduled, so they run in
    // that order.
    std::stable_sort(
        pending.begin(), pending.end(),
        [](const DelayedTask& a, const DelayedTask& b) { return a.remaining < b.remaining; });
    std::uint32_t elapsed;
    try {
      // Woken early by a new task or by stop, the wait returns the ms that passed; a timeout means
      // the whole delay passed. Example: pending 100 and 300 ms time out after 100, leaving 0 and
      // 200, so the first runs and the next pass waits 200.
      elapsed = condition.wait(mutex, pending.front().remaining);
    } catch (const TimeoutException&) {
      elapsed = pending.front().remaining;
    }
    if (stopped) return;

    for (DelayedTask& task : pending) {
      if (task.remaining == kNoLimit) continue;  // never due, however long the waits
      task.remaining = task.remaining < elapsed ? 0 : task.remaining - elapsed;
    }
    // Not due yet (a new task arrived, or the wait ended early): look again.
    if (pending.front().remaining != 0) continue;

    // At most one task per pass; another one due now runs after a 0 ms wait.
    DelayedTask due = pending.front();
    pending.erase(pending.begin());
    // The mutex is released while the task runs, so schedule and stop from other threads, or from
    // the task itself, do not block on it.
    Unlock unlock(mutex);
    due.run();
  }
}

DelayedTaskRunner::DelayedTaskRunner() : DelayedTaskRunner(Clock()) {}

DelayedTaskRunner::DelayedTaskRunner(const Clock& clock)
    : mScheduler(std::make_shared<Scheduler>(clock)), mThread(mScheduler) {}

DelayedTaskRunner::~DelayedTaskRunner() {
  mScheduler->stop();
}

void DelayedTaskRunner::start() {
  mThread.start();
}

void DelayedTaskRunner::join() {
  mThread.join();
}

void DelayedTaskRunner::schedule(const std::shared_ptr<Runnable>& aTask, std::uint32_t delay) {
  UTIL_FATAL_CHECK(aTask);
  mScheduler->schedule(aTask, delay);
}

void DelayedTaskRunner::stop() {
  mScheduler->stop();
}

std::size_t DelayedTaskRunner::getWaitingCount() const {
  return mScheduler->getWaitingCount();
}

}  // namespace thread

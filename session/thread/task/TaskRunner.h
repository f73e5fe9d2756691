// The loop of one executor's thread: takes tasks from the executor's queue
// and runs them one at a time, in queue order, each with the runner's
// argument. It takes all that is queued at once (one lock for a burst of
// posts); each task still counts as queued until it starts.
//
// The argument (a shared pointer to the session, or a weak pointer to the
// session manager) is empty until a task fills it; tasks may replace or clear
// it. Only the loop's thread touches it.
//
// The loop ends quietly when the queue is closed and drained, or when a task
// throws TaskExecutorStoppedException (a ThrowingTask). Any other exception
// from a task also ends it and goes on to the thread, which writes one
// "Error" line for a util::Exception. However it ends, the queue is closed
// first and the tasks still queued are abandoned, so no poster and no waiter
// is left blocked on an executor that will never run again.
#ifndef THREAD_TASK_TASKRUNNER_H
#define THREAD_TASK_TASKRUNNER_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "thread/Runnable.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/task/CurrentTaskRunner.h"
#include "thread/task/Task.h"
#include "thread/task/ThreadsafeBoundedQueue.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"
#include "util/Uncopyable.h"

namespace thread {

template <class A>
class TaskRunner : public Runnable, public util::Uncopyable {
 public:
  using TaskPtr = std::shared_ptr<Task<A>>;
  using TaskQueue = ThreadsafeBoundedQueue<TaskPtr>;

  // Throws util::Assertion ("TaskRunner") for an empty queue.
  explicit TaskRunner(std::shared_ptr<TaskQueue> queue) : mQueue(std::move(queue)), mArgument() {
    UTIL_CHECK(mQueue);
  }

  // The loop (the executor thread's body).
  void run() override {
    const CurrentTaskRunner current(this);
    std::vector<TaskPtr> batch;
    std::size_t next = 0;  // the first task of `batch` not yet taken out
    try {
      for (;;) {
        batch.clear();
        next = 0;
        mQueue->popAll(batch);
        while (next < batch.size()) {
          // The task is released as soon as it has run, on this thread.
          const TaskPtr task = std::move(batch[next++]);
          mQueue->handedOver();
          run(task);
        }
      }
    } catch (const TaskExecutorStoppedException&) {
      abandonRemaining(batch, next);
    } catch (...) {
      abandonRemaining(batch, next);
      throw;
    }
  }

  // Runs one task with the argument, on the calling thread (the loop's, or
  // the executor's own thread posting inline). An empty task writes one "Log"
  // line "!aTask" and throws util::Exception ("run").
  void run(const TaskPtr& task) {
    if (!task) {
      UTIL_LOG(util::kTagSession, util::kLevelLog, "!aTask");
      UTIL_THROW(util::Exception);
    }
    task->run(mArgument);
  }

  // Whether the calling thread is running this runner's loop.
  bool isCurrentThread() const { return CurrentTaskRunner::is(this); }

 private:
  // Closes the queue, then abandons the rest of `batch` from `next` on and
  // what is still queued, oldest first.
  void abandonRemaining(std::vector<TaskPtr>& batch, std::size_t next) noexcept {
    std::vector<TaskPtr> remaining;
    try {
      remaining = mQueue->closeAndTakeAll();
    } catch (const std::exception& e) {
      UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
    }
    for (; next < batch.size(); ++next) {
      if (batch[next]) batch[next]->abandon();
    }
    batch.clear();
    for (const TaskPtr& task : remaining) {
      if (task) task->abandon();
    }
  }

  const std::shared_ptr<TaskQueue> mQueue;
  A mArgument;
};

}  // namespace thread

#endif  // THREAD_TASK_TASKRUNNER_H

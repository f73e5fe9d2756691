// A task that runs a copy of another task and then makes a result-less
// future ready: how TaskExecutor::runTaskAndWait waits for a set-up task.
//
// Holds the wrapped task by value and shares the future with the waiter.
#ifndef THREAD_TASK_FUTURETASK_H
#define THREAD_TASK_FUTURETASK_H

#include <memory>
#include <string>

#include "thread/task/CurrentException.h"
#include "thread/task/Future.h"
#include "thread/task/Task.h"
#include "util/Exception.h"

namespace thread {

template <class A, class T>
class FutureTask : public Task<A> {
 public:
  // Throws util::Exception ("FutureTask") for an empty future.
  FutureTask(const T& task, std::shared_ptr<Future<void>> future)
      : mTask(task), mFuture(std::move(future)) {
    if (!mFuture) UTIL_THROW(util::Exception);
  }

  // The wrapped task's name.
  std::string getTypeName() const override { return mTask.getTypeName(); }

  // Does nothing when the future was cancelled. Otherwise runs the wrapped
  // task with the argument (without the future's mutex) and makes the future
  // ready. When the task throws, the future fails first, so its waiter is
  // released, and the exception goes on to the runner.
  void run(A& argument) override {
    if (mFuture->isCancelled()) return;
    try {
      mTask.run(argument);
    } catch (...) {
      mFuture->setFailed(describeCurrentException());
      throw;
    }
    mFuture->setValue();
  }

  // The task will never run: its waiter is released.
  void abandon() noexcept override { mFuture->abandon(); }

 private:
  T mTask;
  const std::shared_ptr<Future<void>> mFuture;
};

}  // namespace thread

#endif  // THREAD_TASK_FUTURETASK_H

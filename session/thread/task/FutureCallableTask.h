// A task that calls a copy of a CallableTask and stores its result in a
// future: how a session's getters answer a waiting thread.
//
// Holds the callable by value and shares the future with the waiter. C is a
// CallableTask<A, R>.
#ifndef THREAD_TASK_FUTURECALLABLETASK_H
#define THREAD_TASK_FUTURECALLABLETASK_H

#include <memory>
#include <string>

#include "thread/task/CallableTask.h"
#include "thread/task/CurrentException.h"
#include "thread/task/Future.h"
#include "thread/task/Task.h"
#include "util/Exception.h"

namespace thread {

template <class A, class R, class C>
class FutureCallableTask : public Task<A> {
 public:
  // Throws util::Exception ("FutureCallableTask") for an empty future.
  FutureCallableTask(const C& callable, std::shared_ptr<Future<R>> future)
      : mCallable(callable), mFuture(std::move(future)) {
    if (!mFuture) UTIL_THROW(util::Exception);
  }

  // The callable's name.
  std::string getTypeName() const override { return mCallable.getTypeName(); }

  // Does nothing when the future was cancelled. Otherwise calls the callable
  // with the argument (without the future's mutex) and stores the result; a
  // cancel that arrives meanwhile does not stop the store. When the callable
  // throws, the future fails first, so its waiter is released, and the
  // exception goes on to the runner.
  void run(A& argument) override {
    if (mFuture->isCancelled()) return;
    mFuture->setValue(callReportingFailure(argument));
  }

  // The task will never run: its waiter is released.
  void abandon() noexcept override { mFuture->abandon(); }

 private:
  R callReportingFailure(A& argument) {
    try {
      return mCallable.call(argument);
    } catch (...) {
      mFuture->setFailed(describeCurrentException());
      throw;
    }
  }

  C mCallable;
  const std::shared_ptr<Future<R>> mFuture;
};

}  // namespace thread

#endif  // THREAD_TASK_FUTURECALLABLETASK_H

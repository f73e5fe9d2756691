// An event with at most one subscriber, raised with an int (a session's
// destruction event, raised with its handle). The subscriber is a member
// function of the executor's owner (the session manager) that runs on that
// executor's thread: raising the event posts a TaskFunction there and returns
// at once.
//
// The executor is held weakly: raising after the executor has gone, or once
// it has stopped, drops the call silently, as does a call whose owner has
// gone by the time it runs. Destroying the event releases the subscriber
// without calling it.
//
// connect and raise are safe from any thread; the subscriber is swapped under
// the event's own mutex and called without it.
#ifndef THREAD_TASK_EVENT_H
#define THREAD_TASK_EVENT_H

#include <memory>
#include <utility>

#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/Mutex.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/task/SharedPtrFunction.h"
#include "thread/task/TaskExecutor.h"
#include "thread/task/TaskFunction.h"
#include "util/Uncopyable.h"

namespace viewer {
namespace impl {

// The argument pack of an event raised with one value.
template <class T>
struct Args1 {
  using Arg1 = T;
};

// What an event calls when raised.
template <class Args>
class Callable {
 public:
  virtual ~Callable() = default;
  virtual void call(typename Args::Arg1 value) = 0;
};

// A member function of the executor's owner taking the raised value.
template <class T>
using MemFun = void (T::*)(int);

// The bound member function with the raised value, as a task runs it.
template <class T>
using Invocation = thread::SharedPtrFunction<MemFun<T>, int>;

// Where and what to call: the owner's executor (held weakly) and the member.
template <class T>
struct TaskExecutorFunction {
  std::weak_ptr<thread::TaskExecutor<std::weak_ptr<T>>> executor;
  MemFun<T> function;
};

template <class T>
TaskExecutorFunction<T> makeTaskExecutorFunction(
    const std::shared_ptr<thread::TaskExecutor<std::weak_ptr<T>>>& executor, MemFun<T> function) {
  return TaskExecutorFunction<T>{executor, function};
}

// The subscriber: posts the member function with the value to the executor,
// past its capacity rather than waiting.
template <class T>
class CallableAdaptor : public Callable<Args1<int>> {
 public:
  explicit CallableAdaptor(TaskExecutorFunction<T> function) : mFunction(std::move(function)) {}

  // Never waits; a stopped executor drops the call.
  void call(int value) override {
    const auto executor = mFunction.executor.lock();
    if (!executor) return;
    try {
      // Never waits for room: the owner's thread may be joining the very
      // thread that raises (a session thread reporting its end). Such
      // reports are bounded by the owner's sessions.
      executor->postTaskPtr(std::make_shared<thread::TaskFunction<std::weak_ptr<T>, Invocation<T>>>(
          Invocation<T>(mFunction.function, value)));
    } catch (const thread::TaskExecutorStoppedException&) {
      // The owner's executor is shutting down: nobody is left to tell.
    }
  }

 private:
  const TaskExecutorFunction<T> mFunction;
};

}  // namespace impl

template <class Args>
class Event;

template <>
class Event<impl::Args1<int>> : public util::Uncopyable {
 public:
  Event() = default;

  // Replaces the subscriber with one that runs `function` on its executor.
  template <class T>
  void connect(impl::TaskExecutorFunction<T> function) {
    auto callable = std::make_shared<impl::CallableAdaptor<T>>(std::move(function));
    std::shared_ptr<impl::Callable<impl::Args1<int>>> previous;
    thread::Lock lock(mMutex);
    previous.swap(mCallable);  // released after the lock
    mCallable = std::move(callable);
  }

  // Calls the subscriber with `value`, if there is one.
  void raise(int value) {
    std::shared_ptr<impl::Callable<impl::Args1<int>>> callable;
    {
      thread::Lock lock(mMutex);
      callable = mCallable;
    }
    if (callable) callable->call(value);
  }

  bool hasSubscriber() const {
    thread::Lock lock(mMutex);
    return mCallable != nullptr;
  }

 private:
  mutable thread::Mutex mMutex;  // guards mCallable
  std::shared_ptr<impl::Callable<impl::Args1<int>>> mCallable;
};

}  // namespace viewer

#endif  // THREAD_TASK_EVENT_H

// A Runnable that calls a stored function object: how a call is handed to a
// dispatcher, a timer or the delayed-task runner. The function object (and
// every value it carries) lives until the runnable is destroyed.
#ifndef THREAD_TASK_RUNNABLEFUNCTION_H
#define THREAD_TASK_RUNNABLEFUNCTION_H

#include <memory>
#include <type_traits>
#include <utility>

#include "thread/Runnable.h"

namespace thread {

template <class F>
class RunnableFunction : public Runnable {
 public:
  explicit RunnableFunction(F function) : mFunction(std::move(function)) {}

  void run() override { mFunction(); }

 private:
  F mFunction;
};

// A new RunnableFunction over a copy of `function`.
template <class F>
std::shared_ptr<RunnableFunction<std::decay_t<F>>> makeRunnableFunction(F&& function) {
  return std::make_shared<RunnableFunction<std::decay_t<F>>>(std::forward<F>(function));
}

}  // namespace thread

#endif  // THREAD_TASK_RUNNABLEFUNCTION_H

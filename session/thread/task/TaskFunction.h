// A task for an executor whose argument is a weak pointer to its owner (the
// session manager's executor): when run, it calls a bound call (a
// SharedPtrFunction, such as a member function taking the int an event was
// raised with) on the owner, if the owner still exists, and does nothing
// otherwise.
#ifndef THREAD_TASK_TASKFUNCTION_H
#define THREAD_TASK_TASKFUNCTION_H

#include <memory>
#include <string>
#include <utility>

#include "thread/task/Task.h"

namespace thread {

template <class A, class F>
class TaskFunction;

template <class T, class F>
class TaskFunction<std::weak_ptr<T>, F> : public Task<std::weak_ptr<T>> {
 public:
  explicit TaskFunction(F function) : mFunction(std::move(function)) {}

  std::string getTypeName() const override { return "TaskFunction"; }

  // Calls the bound call on the owner; catches nothing.
  void run(std::weak_ptr<T>& owner) override {
    if (const std::shared_ptr<T> target = owner.lock()) mFunction(target);
  }

 private:
  F mFunction;
};

}  // namespace thread

#endif  // THREAD_TASK_TASKFUNCTION_H

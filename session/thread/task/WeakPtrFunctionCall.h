// A call on an object held weakly: when called, it calls the function object
// on the target only if the target still exists, and skips the call silently
// otherwise. The target is kept alive (by a shared pointer taken from the
// weak one) until the function returns; the call itself never keeps it alive.
//
// F is called with a std::shared_ptr<T> (a SharedPtrFunction, for example).
// A value type.
#ifndef THREAD_TASK_WEAKPTRFUNCTIONCALL_H
#define THREAD_TASK_WEAKPTRFUNCTIONCALL_H

#include <memory>
#include <type_traits>
#include <utility>

#include "thread/task/RunnableFunction.h"
#include "thread/task/SharedPtrFunction.h"

namespace thread {

template <class T, class F>
class WeakPtrFunctionCall {
 public:
  WeakPtrFunctionCall(std::weak_ptr<T> target, F function)
      : mTarget(std::move(target)), mFunction(std::move(function)) {}

  void operator()() const {
    if (const std::shared_ptr<T> target = mTarget.lock()) mFunction(target);
  }

 private:
  std::weak_ptr<T> mTarget;
  F mFunction;
};

template <class T, class F>
WeakPtrFunctionCall<T, std::decay_t<F>> makeWeakPtrFunctionCall(std::weak_ptr<T> target,
                                                                F&& function) {
  return WeakPtrFunctionCall<T, std::decay_t<F>>(std::move(target), std::forward<F>(function));
}

// The usual form: a runnable that calls `member` with copies of `arguments`
// on `target` (a shared or weak pointer, held weakly), if the target still
// exists when it runs.
template <class P, class M, class... Args>
auto makeWeakRunnableFunction(const P& target, M member, Args&&... arguments) {
  std::weak_ptr<typename P::element_type> weakTarget(target);
  return makeRunnableFunction(makeWeakPtrFunctionCall(
      std::move(weakTarget), bindMember(member, std::forward<Args>(arguments)...)));
}

}  // namespace thread

#endif  // THREAD_TASK_WEAKPTRFUNCTIONCALL_H

// A computation run on a task executor's thread that returns a result: the
// getters of a session. A FutureCallableTask runs it and carries the result
// to the waiting thread.
//
// Held by value (copied into its FutureCallableTask), so concrete callables
// are small copyable values.
#ifndef THREAD_TASK_CALLABLETASK_H
#define THREAD_TASK_CALLABLETASK_H

#include "util/Typed.h"

namespace thread {

template <class A, class R>
class CallableTask : public util::Typed {
 public:
  // Runs on the executor's thread with the executor's argument.
  virtual R call(A& argument) = 0;
};

}  // namespace thread

#endif  // THREAD_TASK_CALLABLETASK_H

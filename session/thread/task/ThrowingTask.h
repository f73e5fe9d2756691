// The stop marker of a task queue: running it throws
// TaskExecutorStoppedException ("run"), which ends the task runner's loop
// quietly. Tasks queued behind it never run; they are abandoned.
#ifndef THREAD_TASK_THROWINGTASK_H
#define THREAD_TASK_THROWINGTASK_H

#include <string>

#include "thread/TaskExecutorStoppedException.h"
#include "thread/task/Task.h"

namespace thread {

template <class A>
class ThrowingTask : public Task<A> {
 public:
  std::string getTypeName() const override { return "ThrowingTask"; }
  void run(A&) override { UTIL_THROW(TaskExecutorStoppedException); }
};

}  // namespace thread

#endif  // THREAD_TASK_THROWINGTASK_H

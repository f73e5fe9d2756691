// A unit of work for a task executor (TaskExecutor.h), run on the executor's
// thread with the executor's argument: the session for a session executor, a
// weak pointer to the session manager for the manager executor.
//
// The argument is the runner's own object, passed by reference: a task may
// read, replace or clear it, and the tasks after it see the change.
//
// Tasks are held by shared pointer from posting until they have run (or been
// abandoned); the runner releases its reference as soon as a task has run.
#ifndef THREAD_TASK_TASK_H
#define THREAD_TASK_TASK_H

#include "util/Typed.h"

namespace thread {

template <class A>
class Task : public util::Typed {
 public:
  // Runs on the executor's thread, one task at a time. A util::Exception that
  // leaves run ends the executor's thread (TaskRunner.h).
  virtual void run(A& argument) = 0;

  // Called instead of run when the task will never run: its executor stopped
  // or ended before reaching it. A task that someone waits for releases the
  // waiter here. Must not throw. The default does nothing.
  virtual void abandon() noexcept {}
};

}  // namespace thread

#endif  // THREAD_TASK_TASK_H

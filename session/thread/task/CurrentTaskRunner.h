// Which task runner's loop the calling thread is in, if any: how an executor
// recognises posts from its own thread without asking its thread object (no
// lock, no platform call, and it works in every thread state).
//
// Per thread; a nested loop on the same thread restores the outer one when it
// ends.
#ifndef THREAD_TASK_CURRENTTASKRUNNER_H
#define THREAD_TASK_CURRENTTASKRUNNER_H

namespace thread {

class CurrentTaskRunner {
 public:
  // Marks `runner` as the calling thread's runner for the scope's lifetime.
  explicit CurrentTaskRunner(const void* runner);
  ~CurrentTaskRunner();

  CurrentTaskRunner(const CurrentTaskRunner&) = delete;
  CurrentTaskRunner& operator=(const CurrentTaskRunner&) = delete;

  // Whether the calling thread is inside `runner`'s loop.
  static bool is(const void* runner);

 private:
  const void* const mOuter;
};

}  // namespace thread

#endif  // THREAD_TASK_CURRENTTASKRUNNER_H

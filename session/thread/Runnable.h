// One operation to run: the unit of work handed to threads, the main-thread
// dispatcher, the timer and the delayed-task runner, always held by a shared
// pointer.
//
// A run that throws util::Exception ends the worker thread running it, which
// writes one "Error" line; every other exception type, util::Assertion
// included, must be caught by the runnable itself (nothing on a worker thread
// catches it, so it ends the process).
#ifndef THREAD_RUNNABLE_H
#define THREAD_RUNNABLE_H

namespace thread {

class Runnable {
 public:
  virtual ~Runnable() = default;

  virtual void run() = 0;
};

}  // namespace thread

#endif  // THREAD_RUNNABLE_H

// The body that runs on a thread::Thread's new platform thread: the start
// handshake, the thread-local object, then the runnable.
//
// Shares its thread's mutex (a copy of the front object) and owns its own
// condition variable for the handshake. Owned by its thread::Thread, except
// when that object goes away while the platform thread still runs (it was
// destroyed on its own thread, or joining failed): the platform thread then
// deletes the runner when run returns. giveUp and finish make that hand-over.
#ifndef THREAD_RUNNER_H
#define THREAD_RUNNER_H

#include <atomic>
#include <memory>

#include "thread/ConditionVariable.h"
#include "thread/Mutex.h"
#include "thread/Runnable.h"
#include "thread/ThreadLocalFactory.h"
#include "util/Uncopyable.h"

namespace thread {

class Runner : public util::Uncopyable, public Runnable {
 public:
  // `threadLocalFactory` may be empty.
  Runner(const Mutex& mutex, std::shared_ptr<Runnable> runnable,
         std::shared_ptr<ThreadLocalFactory> threadLocalFactory);

  // On the new thread: marks the runner started, wakes the thread in
  // waitUntilStarted and waits until that thread has recorded the start
  // (release), so the runnable never sees its thread still Starting; makes the thread-local object
  // (if there is a factory), runs the runnable, releases the thread-local object. A util::Exception
  // from any of it is written as an "Error" line ("run") and run returns
  // normally; other exception types pass.
  void run() override;

  // Blocks until run has begun. The caller holds the shared mutex, locked
  // once; the wait releases it so that run can proceed.
  void waitUntilStarted();
  // Lets run proceed to the runnable. The caller holds the shared mutex.
  void release();

  // Whether the calling thread is one a runner runs on (a thread::Thread's).
  static bool isRunnerThread();

  // The owner gives the runner up. Returns true when the platform thread has
  // already finished with it, so the owner must delete it after all.
  bool giveUp();
  // The platform thread is done with the runner. Returns true when the owner
  // gave it up, so the platform thread must delete it.
  bool finish();

 private:
  enum Ownership { kOwned, kGivenUp, kFinished };

  Mutex mutex_;
  bool started_;   // guarded by mutex_
  bool released_;  // guarded by mutex_
  ConditionVariable condition_;
  const std::shared_ptr<Runnable> runnable_;
  const std::shared_ptr<ThreadLocalFactory> threadLocalFactory_;
  std::atomic<int> ownership_;
};

}  // namespace thread

#endif  // THREAD_RUNNER_H

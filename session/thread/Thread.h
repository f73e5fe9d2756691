// A worker thread of the session library: runs one Runnable on a new
// platform thread.
//
// Life: NotStarted --start--> Starting --handshake--> Running --join-->
// Joining --platform join--> Joined. start returns only once the new thread
// has begun its runner, so getId works right after it; the runnable itself
// begins only once the thread is Running, so it may ask isCurrentThread at
// once. A thread is started at most once. join may be called from several threads at once: the
// first joins the platform thread, the others wait until it is Joined; join on a Joined thread
// returns at once.
//
// Owns its runner and the platform thread object; shares the runnable and the
// thread-local factory. Every operation is safe from any thread, with one
// rule: a thread never joins itself. join from the thread's own runnable is
// refused with util::Exception ("join") and leaves the thread Running;
// destroying the object on its own thread detaches the platform thread
// instead of joining it. A failed platform join also leaves it Running, so
// other joiners do not wait for ever and a later join may succeed.
//
// A util::Exception that leaves the runnable is written as one "Error" line
// ("run") and ends the thread normally; other exception types are the
// runnable's to catch.
#ifndef THREAD_THREAD_H
#define THREAD_THREAD_H

#include <cstdint>
#include <memory>

#include "thread/ConditionVariable.h"
#include "thread/Id.h"
#include "thread/Identifiable.h"
#include "thread/Joinable.h"
#include "thread/Mutex.h"
#include "thread/Runnable.h"
#include "thread/Startable.h"
#include "thread/ThreadLocalFactory.h"
#include "util/ScopedPtr.h"
#include "util/Uncopyable.h"

namespace thread {

class Runner;
namespace posix {
class Thread;
}

class Thread : public util::Uncopyable,
               public Startable,
               public Joinable,
               public Identifiable<Thread, Id> {
 public:
  enum State : std::int32_t {
    NotStarted = 0,
    Starting = 1,
    Running = 2,
    Joining = 3,
    Joined = 4,
    Invalid = 5,
  };

  // Throws util::Exception ("Thread") for an empty runnable.
  explicit Thread(std::shared_ptr<Runnable> runnable);
  // The new thread holds threadLocalFactory->createThreadLocal() while the
  // runnable runs. Throws util::Exception ("Thread") for an empty runnable or
  // an empty factory.
  Thread(std::shared_ptr<Runnable> runnable,
         std::shared_ptr<ThreadLocalFactory> threadLocalFactory);
  // Joins a thread that is Running (or being joined), logging a failure
  // ("~Thread") instead of throwing. Destroying a thread while start runs is
  // a fatal check.
  ~Thread() override;

  // Starts the thread and waits for the handshake. Throws util::Exception
  // ("start") unless NotStarted, and ("Thread") when the platform thread
  // cannot be created (the state then stays NotStarted).
  void start() override;

  // Waits for the runnable to end. Throws util::Exception ("join") when the
  // thread is NotStarted or Starting, when called from the thread itself, or
  // when the platform join fails; the thread then stays as it was.
  void join() override;

  // The platform thread's identifier. Throws util::Exception ("getId") unless
  // Running or Joining (the platform thread exists only then).
  Id getId() const override;
  // Whether the caller is this thread. Throws like getId.
  bool isCurrentThread() const override;

  State getState() const;

  // Whether the calling thread was started by a Thread (any one): a thread
  // an owner may have to join, so it must not wait there for its own
  // threads to end.
  static bool isWorkerThread();

 private:
  mutable Mutex mutex_;          // guards every field below
  ConditionVariable condition_;  // joiners wait here while Joining
  State state_;
  const std::shared_ptr<Runnable> runnable_;
  const std::shared_ptr<ThreadLocalFactory> threadLocalFactory_;  // may be empty
  util::ScopedPtr<Runner> runner_;
  std::shared_ptr<posix::Thread> implementation_;
};

}  // namespace thread

#endif  // THREAD_THREAD_H

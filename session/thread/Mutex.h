// The session library's recursive mutex: a front object over a
// posix::Mutex held by a shared pointer. A copy is a second handle on the
// same platform mutex (a thread's runner locks its thread's mutex through a
// copy); the platform mutex goes with the last handle.
//
// Safe from any thread. The holder may lock again and must unlock as often.
#ifndef THREAD_MUTEX_H
#define THREAD_MUTEX_H

#include <memory>

#include "thread/Lockable.h"
#include "thread/posix/Mutex.h"

namespace thread {

class Mutex : public Lockable {
 public:
  // Throws util::Exception ("Mutex") when the platform mutex cannot be made.
  Mutex();

  // Throw util::Exception ("lock" / "unlock") when the platform call fails.
  void lock() override;
  void unlock() override;

  // The shared platform mutex (for thread::ConditionVariable).
  posix::Mutex& getPlatformMutex() const { return *mImplementation; }

 private:
  std::shared_ptr<posix::Mutex> mImplementation;
};

}  // namespace thread

#endif  // THREAD_MUTEX_H

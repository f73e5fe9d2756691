// A recursive mutex over POSIX threads: the thread that holds it may lock it
// again and must unlock it as many times. Safe from any thread.
//
// Every failing POSIX call is a throwing check: one error line on stderr
// naming the operation ("Mutex", "lock", "unlock"), then
// qov::AssertionFailureException. The destructor never throws.
//
// Do not wait on a qov::ConditionVariable while holding a Mutex more than
// once: the wait releases one level only, and the notifier would block.
#ifndef QOV_MUTEX_H
#define QOV_MUTEX_H

#include <pthread.h>

#include "common/ILockable.h"
#include "common/Uncopyable.h"

namespace qov {

class Mutex : public ILockable, public Uncopyable {
 public:
  Mutex();
  ~Mutex() override;

  void lock() override;
  // Throws when the calling thread does not hold the mutex.
  void unlock() override;

  // The POSIX handle, for qov::ConditionVariable.
  pthread_mutex_t* handle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace qov

#endif  // QOV_MUTEX_H

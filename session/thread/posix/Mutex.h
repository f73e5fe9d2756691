// A recursive POSIX mutex: the thread that holds it may lock it again and
// must unlock it as often. Used through thread::Mutex.
#ifndef THREAD_POSIX_MUTEX_H
#define THREAD_POSIX_MUTEX_H

#include <pthread.h>

#include "thread/Lockable.h"
#include "util/Uncopyable.h"

namespace thread {
namespace posix {

class Mutex : public util::Uncopyable, public Lockable {
 public:
  // Throws util::Exception ("Mutex") when it cannot be created.
  Mutex();
  // A failure to destroy is written as an "Error" line with its code.
  ~Mutex() override;

  // Throw util::Exception ("lock" / "unlock") when the platform call fails.
  void lock() override;
  void unlock() override;

  // For the condition variable.
  pthread_mutex_t* getPlatformMutex() { return &mMutex; }

 private:
  pthread_mutex_t mMutex;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_MUTEX_H

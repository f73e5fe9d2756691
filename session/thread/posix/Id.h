// The platform handle of a thread. Two handles are equal when they denote
// the same thread.
#ifndef THREAD_POSIX_ID_H
#define THREAD_POSIX_ID_H

#include <pthread.h>

namespace thread {
namespace posix {

class Id {
 public:
  explicit Id(pthread_t handle) : mHandle(handle) {}

  // The calling thread.
  static Id current() { return Id(pthread_self()); }

  pthread_t getHandle() const { return mHandle; }

  bool operator==(const Id& other) const { return pthread_equal(mHandle, other.mHandle) != 0; }
  bool operator!=(const Id& other) const { return !(*this == other); }

 private:
  pthread_t mHandle;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_ID_H

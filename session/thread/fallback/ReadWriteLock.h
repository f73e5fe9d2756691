// A read-write lock whose two sides are one recursive mutex: readers exclude
// writers and each other, and one thread may hold both sides. Used through
// thread::ReadWriteLock.
#ifndef THREAD_FALLBACK_READWRITELOCK_H
#define THREAD_FALLBACK_READWRITELOCK_H

#include "thread/Mutex.h"
#include "thread/ReadWriteLockable.h"

namespace thread {
namespace fallback {

class ReadWriteLock : public ReadWriteLockable {
 public:
  // Both return the one mutex.
  Lockable& getReadLockable() override { return mMutex; }
  Lockable& getWriteLockable() override { return mMutex; }

 private:
  Mutex mMutex;
};

}  // namespace fallback
}  // namespace thread

#endif  // THREAD_FALLBACK_READWRITELOCK_H

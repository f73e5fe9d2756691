#include "thread/ReadWriteLock.h"

#include "thread/fallback/ReadWriteLock.h"

namespace thread {

// The read and write lockables live inside this shared object, so they stay valid while any copy
// exists.
ReadWriteLock::ReadWriteLock() : mImplementation(std::make_shared<fallback::ReadWriteLock>()) {}

Lockable& ReadWriteLock::getReadLockable() {
  return mImplementation->getReadLockable();
}

Lockable& ReadWriteLock::getWriteLockable() {
  return mImplementation->getWriteLockable();
}

}  // namespace thread

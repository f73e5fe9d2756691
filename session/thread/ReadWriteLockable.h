// A lock with a read side and a write side.
#ifndef THREAD_READWRITELOCKABLE_H
#define THREAD_READWRITELOCKABLE_H

#include "thread/Lockable.h"

namespace thread {

class ReadWriteLockable {
 public:
  virtual ~ReadWriteLockable() = default;

  // The lock readers take; it lives as long as this object.
  virtual Lockable& getReadLockable() = 0;
  // The lock writers take; it lives as long as this object.
  virtual Lockable& getWriteLockable() = 0;
};

}  // namespace thread

#endif  // THREAD_READWRITELOCKABLE_H

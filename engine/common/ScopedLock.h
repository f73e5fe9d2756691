// Holds a qov::ILockable for exactly the lifetime of the ScopedLock, also
// when the scope is left by an exception. The lockable must outlive it.
#ifndef QOV_SCOPEDLOCK_H
#define QOV_SCOPEDLOCK_H

#include "common/ILockable.h"

namespace qov {

class ScopedLock {
 public:
  explicit ScopedLock(ILockable& lockable) : lockable_(lockable) { lockable_.lock(); }
  // An unlock failure is reported on stderr by the lockable's check; it is
  // not allowed to escape the destructor.
  ~ScopedLock() {
    try {
      lockable_.unlock();
    } catch (...) {
    }
  }

  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  ILockable& lockable_;
};

}  // namespace qov

#endif  // QOV_SCOPEDLOCK_H

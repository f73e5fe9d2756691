// Something that can be locked and unlocked, such as qov::Mutex or the pooled
// buffer allocator. qov::ScopedLock holds one for a scope.
#ifndef QOV_ILOCKABLE_H
#define QOV_ILOCKABLE_H

namespace qov {

class ILockable {
 public:
  virtual ~ILockable() {}
  // Blocks until the caller holds the lock; throws
  // qov::AssertionFailureException when the lock cannot be taken.
  virtual void lock() = 0;
  // Releases one hold taken by lock().
  virtual void unlock() = 0;
};

}  // namespace qov

#endif  // QOV_ILOCKABLE_H

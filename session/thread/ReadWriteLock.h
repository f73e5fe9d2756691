// The read-write lock of shared data such as the session frame buffer (the
// engine writes into it, the main thread copies from it).
//
// Readers get no parallelism: getReadLockable and getWriteLockable return the
// same recursive mutex, so a reader excludes writers and other readers, and
// the holder may lock either side again. A front object over a
// fallback::ReadWriteLock; copies share it. Safe from any thread.
#ifndef THREAD_READWRITELOCK_H
#define THREAD_READWRITELOCK_H

#include <memory>

#include "thread/ReadWriteLockable.h"

namespace thread {

namespace fallback {
class ReadWriteLock;
}

class ReadWriteLock : public ReadWriteLockable {
 public:
  // Throws util::Exception ("Mutex") when the platform mutex cannot be made.
  ReadWriteLock();

  Lockable& getReadLockable() override;
  Lockable& getWriteLockable() override;

 private:
  std::shared_ptr<fallback::ReadWriteLock> mImplementation;
};

}  // namespace thread

#endif  // THREAD_READWRITELOCK_H

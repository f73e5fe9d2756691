// Scoped lock: locks a Lockable for the lifetime of this object.
//
// The Lockable must outlive the Lock. Used by one thread, inside one scope.
#ifndef THREAD_LOCK_H
#define THREAD_LOCK_H

#include "thread/Lockable.h"
#include "util/Uncopyable.h"

namespace thread {

class Lock : public util::Uncopyable {
 public:
  // Locks `lockable`; a failure propagates and nothing is held.
  explicit Lock(Lockable& lockable);
  // Unlocks. A failure is written as one "Error" line ("~Lock") with the
  // exception's text and never thrown.
  ~Lock() override;

 private:
  Lockable& mLockable;
};

}  // namespace thread

#endif  // THREAD_LOCK_H

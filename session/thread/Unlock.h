// Scoped unlock: releases a Lockable the caller holds (locked once) for the
// lifetime of this object and takes it again at the end. Lets a loop that
// holds its lock run work with the lock released.
//
// Used only by the thread that holds the lock, inside that lock's scope.
#ifndef THREAD_UNLOCK_H
#define THREAD_UNLOCK_H

#include "thread/Lockable.h"
#include "util/Uncopyable.h"

namespace thread {

class Unlock : public util::Uncopyable {
 public:
  // Unlocks `lockable`; a failure propagates.
  explicit Unlock(Lockable& lockable);
  // Locks again. A destructor never throws: a failure is written as one
  // "Error" line ("~Unlock"), and the lock is then not held.
  ~Unlock() override;

 private:
  Lockable& mLockable;
};

}  // namespace thread

#endif  // THREAD_UNLOCK_H

// A reference counter for objects handed between threads.
//
// It starts at 1 and deletes nothing itself. Each change is one atomic
// read-modify-write, so exactly one releasing thread sees 0, after every
// other reference was dropped. The result of a change is checked after it
// was applied: a release below 0 leaves -1 in the cell and throws
// qov::AssertionFailureException. Safe from any thread.
#ifndef QOV_THREADSAFEREFCOUNT_H
#define QOV_THREADSAFEREFCOUNT_H

#include "common/AtomicLong.h"
#include "common/IRefCounted.h"

namespace qov {

class ThreadsafeRefCount : public IRefCounted {
 public:
  ThreadsafeRefCount();

  int addRef() override;
  int release() override;

  int count() const { return count_.load(); }

 private:
  AtomicLong count_;
};

}  // namespace qov

#endif  // QOV_THREADSAFEREFCOUNT_H

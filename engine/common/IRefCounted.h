// The intrusive reference-count interface of the engine's shared objects.
//
// An implementation keeps its count in a counter member (qov::RefCount for
// objects confined to one thread, qov::ThreadsafeRefCount for objects handed
// between threads) and deletes itself, through its virtual destructor, from
// the release() that returns 0. A new object carries one reference, owned by
// its creator; qov::RefPtr adopts it.
#ifndef QOV_IREFCOUNTED_H
#define QOV_IREFCOUNTED_H

#include "common/Uncopyable.h"

namespace qov {

class IRefCounted : public Uncopyable {
 public:
  // The count after the increment.
  virtual int addRef() = 0;
  // The count after the decrement; at 0 the object is gone and the caller
  // must not touch it again.
  virtual int release() = 0;
};

}  // namespace qov

#endif  // QOV_IREFCOUNTED_H

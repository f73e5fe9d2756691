#include "common/ThreadsafeRefCount.h"

#include "common/AssertionFailureException.h"

namespace qov {

ThreadsafeRefCount::ThreadsafeRefCount() {
  addRef();
}

int ThreadsafeRefCount::addRef() {
  const int n = count_.increment();
  QOV_CHECK(n > 0);
  return n;
}

int ThreadsafeRefCount::release() {
  const int n = count_.decrement();
  QOV_CHECK(n >= 0);
  return n;
}

}  // namespace qov

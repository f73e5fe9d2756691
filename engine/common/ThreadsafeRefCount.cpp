/*
 * Keeps the count in an atomic cell, starting at 1 through addRef, and checks each result after
 * the change.
 */
#include "common/ThreadsafeRefCount.h"

#include "common/AssertionFailureException.h"

namespace qov {

ThreadsafeRefCount::ThreadsafeRefCount() {
  addRef();
}

int ThreadsafeRefCount::addRef() {
  const int n = count_.increment();
  QOV_CHECK_AT(n > 0, 20, "addRef");
  return n;
}

int ThreadsafeRefCount::release() {
  const int n = count_.decrement();
  QOV_CHECK_AT(n >= 0, 28, "release");
  return n;
}

}  // namespace qov

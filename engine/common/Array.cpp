/*
 * Holds one new[] block under a thread-safe reference count; the last release deletes the object,
 * and its destructor frees the block with delete[].
 */
#include "common/Array.h"

#include <new>

#include "common/AssertionFailureException.h"

namespace qov {

Array* Array::create(uint8_t* data, int size) {
  if (!data || size <= 0) return nullptr;
  return new (std::nothrow) Array(data, size);
}

Array::Array(uint8_t* data, int size) : data_(data), size_(size) {
  QOV_CHECK_AT(data, 28, "Array");
  QOV_CHECK_AT(size > 0, 29, "Array");
}

Array::~Array() {
  delete[] data_;
}

int Array::addRef() {
  return refs_.addRef();
}

int Array::release() {
  const int n = refs_.release();
  if (n == 0) delete this;
  return n;
}

// After detach the destructor deletes a null pointer, so this array no longer frees the block.
int Array::detach() {
  data_ = nullptr;
  size_ = 0;
  return 0;
}

}  // namespace qov

/*
 * Pools fixed-size byte blocks. allocateBuffer pops the newest pooled IArray or news a block,
 * wraps that block in a Buffer that refers back to this allocator, and detaches the array so the
 * Buffer alone owns the block. When the Buffer dies, it calls recycleBufferData under this
 * allocator's lock, which wraps the block in a new IArray and pushes it back if there is room. The
 * setters empty the pool first, so every pooled block has bufferSize_ bytes.
 */
#include "common/BufferAllocator.h"

#include <climits>
#include <utility>

#include "common/Array.h"
#include "common/AssertionFailureException.h"
#include "common/Buffer.h"
#include "common/ScopedLock.h"

namespace qov {

BufferAllocator* BufferAllocator::create(int bufferSize, int maxPooled) {
  if (bufferSize <= 0 || maxPooled < 0) return nullptr;
  return new BufferAllocator(bufferSize, maxPooled);
}

BufferAllocator::BufferAllocator(int bufferSize, int maxPooled)
    : bufferSize_(bufferSize), maxPooled_(maxPooled) {
  QOV_CHECK_AT(bufferSize > 0, 35, "BufferAllocator");
  // Reserving maxPooled entries up front lets recycleBufferData push without allocating.
  pool_.reserve(maxPooled);
}

BufferAllocator::~BufferAllocator() {
  try {
    // Wait out anyone still inside a locked section.
    ScopedLock lock(mutex_);
  } catch (...) {
    writeErrorLine(__FILE__, __LINE__, "~BufferAllocator", "lock failed");
  }
  pool_.clear();
}

void BufferAllocator::lock() {
  mutex_.lock();
}
void BufferAllocator::unlock() {
  mutex_.unlock();
}

int BufferAllocator::addRef() {
  return refs_.addRef();
}

int BufferAllocator::release() {
  const int n = refs_.release();
  if (n == 0) delete this;
  return n;
}

int BufferAllocator::setBufferSize(int size) {
  if (size <= 0) return -1;
  if (size == bufferSize_) return 0;
  // Purging before the size changes keeps every pooled block at exactly bufferSize_ bytes.
  purge();
  bufferSize_ = size;
  trim();
  return 0;
}

int BufferAllocator::setMaxPooled(int count) {
  if (count < 0) return -1;
  if (count == maxPooled_) return 0;
  const int result = purge();
  if (result != 0) return result;
  maxPooled_ = count;
  trim();
  return 0;
}

void BufferAllocator::trim() {
  // With a limit of 0 the pool stays empty, so nothing is reserved or cut.
  if (maxPooled_ == 0) return;
  pool_.reserve(maxPooled_);
  if (static_cast<int>(pool_.size()) > maxPooled_) pool_.resize(maxPooled_);
}

int BufferAllocator::purge() {
  pool_.clear();
  return 0;
}

IBuffer* BufferAllocator::allocateBuffer() {
  RefPtr<IArray> array;
  if (!pool_.empty()) {
    array = std::move(pool_.back());
    pool_.pop_back();
  } else {
    uint8_t* block = new uint8_t[bufferSize_];
    array = RefPtr<IArray>(Array::create(block, bufferSize_));
    // If Array::create fails, the block is freed here and the check below then throws.
    if (!array) delete[] block;
  }
  QOV_CHECK_AT(array, 140, "allocateBuffer");
  QOV_CHECK_AT(array->getData(), 141, "allocateBuffer");
  QOV_CHECK_AT(array->getSize() == bufferSize_, 142, "allocateBuffer");

  RefPtr<IBuffer> buffer(Buffer::create(array->getData(), array->getSize(), this));
  QOV_CHECK_AT(buffer, 150, "allocateBuffer");
  // The block now belongs to the buffer alone.
  const int detached = array->detach();
  QOV_CHECK_AT(detached == 0, 154, "allocateBuffer");
  return buffer.detach();
}

int BufferAllocator::recycleBufferData(uint8_t* begin, uint8_t* end) {
  if (!begin || !end || begin >= end || end - begin > INT_MAX) return -1;
  const int size = static_cast<int>(end - begin);
  // Array::create cannot throw: the block is still the caller's until it
  // succeeds, which keeps the "throws only before taking it" promise.
  RefPtr<IArray> array(Array::create(begin, size));
  QOV_CHECK_AT(array, 179, "recycleBufferData");
  // A block of another size, such as one handed out before setBufferSize, or one beyond the limit
  // is not pooled and goes with array's reference at return.
  if (size == bufferSize_ && static_cast<int>(pool_.size()) < maxPooled_) {
    // The pool's storage is reserved for maxPooled_ entries: no allocation.
    pool_.push_back(std::move(array));
  }
  return 0;
}

}  // namespace qov

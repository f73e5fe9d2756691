#include "common/Buffer.h"

#include "common/AssertionFailureException.h"
#include "common/ScopedLock.h"

namespace qov {

Buffer* Buffer::create(uint8_t* data, int size, IBufferAllocator* allocator) {
  if (!data || size <= 0 || !allocator) return nullptr;
  return new Buffer(data, size, allocator);
}

Buffer::Buffer(uint8_t* data, int size, IBufferAllocator* allocator)
    : blockStart_(data),
      blockSize_(size),
      rangeStart_(data),
      rangeEnd_(data),
      allocator_(RefPtr<IBufferAllocator>::retain(allocator)) {
  QOV_CHECK_AT(data, 46, "Buffer");
  QOV_CHECK_AT(size > 0, 47, "Buffer");
  QOV_CHECK_AT(allocator, 48, "Buffer");
}

Buffer::~Buffer() {
  int result = -1;
  try {
    ScopedLock lock(*allocator_);
    result = allocator_->recycleBufferData(blockStart_, getBlockEnd());
  } catch (...) {
    // The allocator throws only while the block is still ours. A destructor
    // must not throw: report and free the block here.
    writeErrorLine(__FILE__, __LINE__, "~Buffer", "recycling the block failed");
    result = -1;
  }
  if (result != 0) delete[] blockStart_;
  // allocator_ releases its reference last; it may delete the allocator.
}

int Buffer::addRef() {
  return refs_.addRef();
}

int Buffer::release() {
  const int n = refs_.release();
  if (n == 0) delete this;
  return n;
}

int Buffer::setRange(uint8_t* start, uint8_t* end) {
  if (start < blockStart_ || start > end || end > getBlockEnd()) return -1;
  rangeStart_ = start;
  rangeEnd_ = end;
  return 0;
}

}  // namespace qov

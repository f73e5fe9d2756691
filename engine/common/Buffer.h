// The IBuffer of the buffer pool: owns one block and hands it back to its
// allocator (under the allocator's lock) when the last reference goes. It
// holds a reference on the allocator, so the allocator outlives every buffer
// it made. Reference counts are thread-safe; the range is not locked.
#ifndef QOV_BUFFER_H
#define QOV_BUFFER_H

#include "common/IBuffer.h"
#include "common/IBufferAllocator.h"
#include "common/RefPtr.h"
#include "common/ThreadsafeRefCount.h"

namespace qov {

class Buffer : public IBuffer {
 public:
  // A new buffer carrying one reference over the new[] block `data` of
  // `size` bytes, with the empty range [data, data), taking a reference of
  // its own on `allocator`; null when an argument is null or size is not
  // positive.
  static Buffer* create(uint8_t* data, int size, IBufferAllocator* allocator);

  int addRef() override;
  int release() override;

  int getBlockSize() override { return blockSize_; }
  uint8_t* getBlockStart() override { return blockStart_; }
  uint8_t* getBlockEnd() override { return blockStart_ + blockSize_; }
  int getRangeLength() override { return static_cast<int>(rangeEnd_ - rangeStart_); }
  uint8_t* getRangeStart() override { return rangeStart_; }
  uint8_t* getRangeEnd() override { return rangeEnd_; }
  int setRange(uint8_t* start, uint8_t* end) override;

 private:
  Buffer(uint8_t* data, int size, IBufferAllocator* allocator);
  ~Buffer() override;

  ThreadsafeRefCount refs_;
  uint8_t* const blockStart_;
  const int blockSize_;
  uint8_t* rangeStart_;
  uint8_t* rangeEnd_;
  RefPtr<IBufferAllocator> allocator_;
};

}  // namespace qov

#endif  // QOV_BUFFER_H

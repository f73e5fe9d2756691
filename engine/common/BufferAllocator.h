// The buffer pool: hands out Buffers of one block size and keeps up to
// maxPooled returned blocks for reuse, most recently returned first.
//
// The bearer makes one per direction and connection, shared by the browser's
// main thread and the viewer thread. Callers hold its lock (qov::ScopedLock
// over it) around allocateBuffer(), recycleBufferData() and the setters;
// Buffer's destructor does so around recycling. Reference counts are
// thread-safe. Buffers hold references on it, so it is destroyed only after
// the last buffer has returned its block.
#ifndef QOV_BUFFERALLOCATOR_H
#define QOV_BUFFERALLOCATOR_H

#include <vector>

#include "common/IArray.h"
#include "common/IBufferAllocator.h"
#include "common/Mutex.h"
#include "common/RefPtr.h"
#include "common/ThreadsafeRefCount.h"

namespace qov {

class BufferAllocator : public IBufferAllocator {
 public:
  // A new allocator carrying one reference with an empty pool; null when
  // bufferSize is not positive or maxPooled is negative.
  static BufferAllocator* create(int bufferSize, int maxPooled);

  void lock() override;
  void unlock() override;
  int addRef() override;
  int release() override;

  int getBufferSize() override { return bufferSize_; }
  int setBufferSize(int size) override;
  int getMaxPooled() override { return maxPooled_; }
  int setMaxPooled(int count) override;
  IBuffer* allocateBuffer() override;
  int recycleBufferData(uint8_t* begin, uint8_t* end) override;
  int purge() override;

  // The number of blocks waiting in the pool. Lock held.
  int pooledCount() const { return static_cast<int>(pool_.size()); }

 private:
  BufferAllocator(int bufferSize, int maxPooled);
  ~BufferAllocator() override;

  void trim();

  ThreadsafeRefCount refs_;
  Mutex mutex_;
  int bufferSize_;  // > 0
  int maxPooled_;   // >= 0
  // A stack: the last entry is reused first. Every entry holds a block of
  // exactly bufferSize_ bytes, and there are never more than maxPooled_.
  std::vector<RefPtr<IArray>> pool_;
};

}  // namespace qov

#endif  // QOV_BUFFERALLOCATOR_H

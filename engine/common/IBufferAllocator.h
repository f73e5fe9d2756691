// A counted, lockable pool of fixed-size byte blocks handed out as IBuffers.
//
// Locking protocol: allocateBuffer() and recycleBufferData() do not lock;
// every caller holds the allocator's lock (qov::ScopedLock over it) around
// them, and around the size and limit setters while buffers circulate. The
// lock is recursive, so a buffer released under it may recycle its block.
#ifndef QOV_IBUFFERALLOCATOR_H
#define QOV_IBUFFERALLOCATOR_H

#include <cstdint>

#include "common/IBuffer.h"
#include "common/ILockable.h"
#include "common/IRefCounted.h"

namespace qov {

class IBufferAllocator : public ILockable, public IRefCounted {
 public:
  virtual int getBufferSize() = 0;
  // 0 on success (a new size empties the pool); -1 for a size that is not
  // positive.
  virtual int setBufferSize(int size) = 0;
  virtual int getMaxPooled() = 0;
  // 0 on success (a new limit empties the pool); -1 for a negative count.
  virtual int setMaxPooled(int count) = 0;
  // A buffer of getBufferSize() bytes with an empty range at the block
  // start, carrying the caller's reference; a pooled block is reused first.
  // Lock held. Throws (qov::AssertionFailureException, std::bad_alloc) when
  // no buffer can be made; never returns null.
  virtual IBuffer* allocateBuffer() = 0;
  // Takes the new[] block [begin, end): pools it when it has the buffer size
  // and the pool has room, frees it otherwise; returns 0. Returns -1 and
  // takes nothing for a null or empty range. Lock held. Throws only while
  // the block is still the caller's.
  virtual int recycleBufferData(uint8_t* begin, uint8_t* end) = 0;
  // Frees every pooled block; returns 0.
  virtual int purge() = 0;
};

}  // namespace qov

#endif  // QOV_IBUFFERALLOCATOR_H

// A counted byte block from a pool, with a valid range inside it.
//
// The block is fixed for the buffer's life; the range [start, end) marks the
// valid bytes. When the last reference goes, the block returns to the
// allocator it came from. The range is set by whichever thread currently
// works on the buffer: the buffer itself is not locked.
#ifndef QOV_IBUFFER_H
#define QOV_IBUFFER_H

#include <cstdint>

#include "common/IRefCounted.h"

namespace qov {

class IBuffer : public IRefCounted {
 public:
  virtual int getBlockSize() = 0;
  virtual uint8_t* getBlockStart() = 0;
  // Block start + block size.
  virtual uint8_t* getBlockEnd() = 0;
  virtual int getRangeLength() = 0;
  virtual uint8_t* getRangeStart() = 0;
  virtual uint8_t* getRangeEnd() = 0;
  // 0 when block start <= start <= end <= block end, the range then being
  // [start, end); otherwise -1 and the range stays.
  virtual int setRange(uint8_t* start, uint8_t* end) = 0;
};

}  // namespace qov

#endif  // QOV_IBUFFER_H

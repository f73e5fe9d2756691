// A counted, owned byte block: how the buffer pool keeps idle blocks.
#ifndef QOV_IARRAY_H
#define QOV_IARRAY_H

#include <cstdint>

#include "common/IRefCounted.h"

namespace qov {

class IArray : public IRefCounted {
 public:
  virtual int getSize() = 0;
  virtual uint8_t* getData() = 0;
  // Gives up the block without freeing it: data becomes null and size 0.
  // Returns 0.
  virtual int detach() = 0;
};

}  // namespace qov

#endif  // QOV_IARRAY_H

// The IArray of the buffer pool: owns one heap block (allocated with new[])
// and frees it when the last reference goes. Reference counts are
// thread-safe; the block itself is not locked.
#ifndef QOV_ARRAY_H
#define QOV_ARRAY_H

#include "common/IArray.h"
#include "common/ThreadsafeRefCount.h"

namespace qov {

class Array : public IArray {
 public:
  // A new array carrying one reference that takes ownership of `data`, a
  // new[] block of `size` bytes; null (and `data` still the caller's) when
  // data is null, size is not positive, or memory runs out.
  static Array* create(uint8_t* data, int size);

  int addRef() override;
  int release() override;

  int getSize() override { return size_; }
  uint8_t* getData() override { return data_; }
  int detach() override;

 private:
  Array(uint8_t* data, int size);
  ~Array() override;

  ThreadsafeRefCount refs_;
  uint8_t* data_;
  int size_;
};

}  // namespace qov

#endif  // QOV_ARRAY_H

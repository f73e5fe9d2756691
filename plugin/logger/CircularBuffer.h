// util::CircularBuffer: a fixed ring of at most `capacity` values. A push
// into a full ring drops the oldest value, so the ring always holds the
// latest ones. Storage is allocated once (capacity + 1 slots: one stays free
// to tell full from empty) and slots are reused by assignment.
//
// Not locked: one thread at a time.
#ifndef LOGGER_CIRCULARBUFFER_H
#define LOGGER_CIRCULARBUFFER_H

#include <vector>

#include "util/Assertion.h"
#include "util/Uncopyable.h"

namespace util {

template <class T>
class CircularBuffer : public Uncopyable {
 public:
  // util::Assertion ("CircularBuffer") for a capacity of 0.
  explicit CircularBuffer(unsigned int capacity) : mSlots(capacity + 1), mStorage(mSlots) {
    if (capacity == 0) throw Assertion(__FILE__, __LINE__, "CircularBuffer");
  }
  ~CircularBuffer() override = default;

  bool isEmpty() const { return mWrite == mRead; }
  bool isFull() const { return next(mWrite) == mRead; }
  unsigned int getCapacity() const { return mSlots - 1; }
  unsigned int getSize() const { return (mWrite + mSlots - mRead) % mSlots; }

  // Appends a copy of `value`; a full ring first drops its oldest value.
  void push(const T& value) {
    if (isFull()) mRead = next(mRead);
    mStorage[mWrite] = value;
    mWrite = next(mWrite);
  }
  // Moves the oldest value into `out` and removes it; false when empty.
  bool pop(T& out) {
    if (isEmpty()) return false;
    out = mStorage[mRead];
    mStorage[mRead] = T();
    mRead = next(mRead);
    return true;
  }

 private:
  unsigned int next(unsigned int index) const { return (index + 1) % mSlots; }

  const unsigned int mSlots;
  unsigned int mWrite = 0;  // the slot the next value goes to
  unsigned int mRead = 0;   // the slot of the oldest value
  std::vector<T> mStorage;
};

}  // namespace util

#endif  // LOGGER_CIRCULARBUFFER_H

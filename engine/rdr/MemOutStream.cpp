/*
 * Collects written bytes in one heap buffer whose unused tail is the window [cursor, end); overrun
 * reallocates and copies the used bytes.
 */
#include "rdr/MemOutStream.h"

#include <cstring>

namespace rdr {

namespace {
// a * b, or SIZE_MAX when the product does not fit.
size_t saturatingProduct(size_t a, size_t b) {
  size_t product;
  return __builtin_mul_overflow(a, b, &product) ? SIZE_MAX : product;
}
}  // namespace

// A capacity of 0 becomes 1, so doubling in overrun always grows the buffer.
MemOutStream::MemOutStream(size_t capacity, size_t maxSize)
    : start_(new uint8_t[capacity ? capacity : 1]),
      capacity_(capacity ? capacity : 1),
      maxSize_(maxSize) {
  cursor_ = start_;
  end_ = start_ + capacity_;
}

MemOutStream::~MemOutStream() {
  if (wipe_) explicit_bzero(start_, capacity_);
  delete[] start_;
}

void MemOutStream::clear() {
  if (wipe_) explicit_bzero(start_, static_cast<size_t>(cursor_ - start_));
  cursor_ = start_;
}

void MemOutStream::writeBytes(const void* data, size_t length) {
  // memcpy takes no null pointer, even for nothing: an empty buffer's data()
  // is one.
  if (length == 0) return;
  if (avail() < length) overrun(length, 1);
  memcpy(cursor_, data, length);
  cursor_ += length;
}

size_t MemOutStream::overrun(size_t itemSize, size_t nItems) {
  size_t used = static_cast<size_t>(cursor_ - start_);
  // The written bytes plus one item must fit in maxSize; tested this way, nothing can overflow.
  // For example, max 100, 96 used and an 8-byte item throws.
  if (maxSize_ && (itemSize > maxSize_ || used > maxSize_ - itemSize)) throw OutStreamFull();
  size_t wanted = saturatingProduct(itemSize, nItems);
  // Saturated sums stop at SIZE_MAX instead of wrapping. For example, 1000 used, capacity 1024 and
  // one 300-byte item want 1300, so the doubled 2048 wins.
  wanted = wanted > SIZE_MAX - used ? SIZE_MAX : used + wanted;
  size_t doubled = saturatingProduct(capacity_, 2);
  size_t newCapacity = doubled > wanted ? doubled : wanted;
  if (maxSize_ && newCapacity > maxSize_) newCapacity = maxSize_;

  uint8_t* newStart = new uint8_t[newCapacity];
  memcpy(newStart, start_, used);
  if (wipe_) explicit_bzero(start_, used);
  delete[] start_;
  start_ = newStart;
  capacity_ = newCapacity;
  cursor_ = start_ + used;
  end_ = start_ + capacity_;

  if (itemSize == 0) return nItems;
  size_t fit = avail() / itemSize;
  return nItems < fit ? nItems : fit;
}

}  // namespace rdr

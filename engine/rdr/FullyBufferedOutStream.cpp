/*
 * Implements the growable send buffer. Bytes accumulate between start_ and cursor_, and sentUpTo_
 * marks how far write() has taken them. grow() reallocates by doubling and keeps both offsets.
 */
#include "rdr/FullyBufferedOutStream.h"

#include <algorithm>
#include <cstring>

namespace rdr {

namespace {
size_t orDefault(size_t value, size_t fallback) {
  return value ? value : fallback;
}
}  // namespace

FullyBufferedOutStream::FullyBufferedOutStream(size_t bufSize, size_t maxSize)
    : bufSize_(orDefault(bufSize, kDefaultBufSize)),
      maxSize_(std::max(orDefault(maxSize, kDefaultMaxSize), bufSize_)) {
  start_ = new uint8_t[bufSize_];
  cursor_ = sentUpTo_ = start_;
  end_ = start_ + bufSize_;
}

FullyBufferedOutStream::~FullyBufferedOutStream() {
  delete[] start_;
}

bool FullyBufferedOutStream::writeBuffered() {
  while (sentUpTo_ < cursor_) {
    size_t offered = static_cast<size_t>(cursor_ - sentUpTo_);
    int64_t n = write(sentUpTo_, offered);
    // A zero or negative result stops the loop; the untaken bytes stay for a later call.
    if (n <= 0) break;
    PLAT_ASSERT(static_cast<uint64_t>(n) <= offered);
    offset_ += n;
    sentUpTo_ += n;
  }
  if (sentUpTo_ != cursor_) return false;
  // Only a complete send rewinds to the start, since the buffer is never compacted.
  cursor_ = sentUpTo_ = start_;
  return true;
}

size_t FullyBufferedOutStream::overrun(size_t itemSize, size_t nItems) {
  if (grow(itemSize, nItems)) return nItems;
  if (grow(itemSize, 1)) return 1;
  throw MaxBufferSizeReached(maxSize_);
}

bool FullyBufferedOutStream::grow(size_t itemSize, size_t nItems) {
  size_t used = static_cast<size_t>(cursor_ - start_);
  size_t wanted;
  if (__builtin_mul_overflow(itemSize, nItems, &wanted)) return false;
  // The check is written as a subtraction so that used + wanted cannot overflow.
  if (wanted > maxSize_ - used) return false;  // used <= bufSize_ <= maxSize_
  size_t need = used + wanted;
  if (need <= bufSize_) return true;
  // Doubling is capped at maxSize_, which covers need by the check above. For example, bufSize
  // 16384 and need 40000 give 32768, then 65536.
  size_t newSize = bufSize_;
  while (newSize < need) newSize = newSize > maxSize_ / 2 ? maxSize_ : newSize * 2;

  uint8_t* newStart = new uint8_t[newSize];
  memcpy(newStart, start_, used);
  sentUpTo_ = newStart + (sentUpTo_ - start_);
  cursor_ = newStart + used;
  delete[] start_;
  start_ = newStart;
  bufSize_ = newSize;
  end_ = start_ + bufSize_;
  return true;
}

}  // namespace rdr

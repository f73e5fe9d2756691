/*
 * Keeps the written bytes between start_ and cursor_, with sentUpTo_ marking how far writeBuffer
 * has taken them. flushBuffer() resets the window only once everything is sent. compact() moves
 * the unsent bytes to the front, into a new buffer when the size changes. overrun() makes room for
 * at least one item.
 */
#include "rdr/BufferedOutStream.h"

#include <cstring>

namespace rdr {

BufferedOutStream::BufferedOutStream(size_t bufSize)
    : bufSize_(bufSize ? bufSize : kDefaultBufSize), start_(new uint8_t[bufSize_]) {
  cursor_ = sentUpTo_ = start_;
  end_ = start_ + bufSize_;
}

BufferedOutStream::~BufferedOutStream() {
  if (wipe_) explicit_bzero(start_, bufSize_);
  delete[] start_;
}

bool BufferedOutStream::writeBuffered(bool wait) {
  while (sentUpTo_ < cursor_) {
    size_t offered = static_cast<size_t>(cursor_ - sentUpTo_);
    size_t n = writeBuffer(sentUpTo_, offered, wait);
    if (n == 0) return false;
    PLAT_ASSERT(n <= offered);
    sentUpTo_ += n;
  }
  return true;
}

bool BufferedOutStream::flushBuffer(bool wait) {
  if (!writeBuffered(wait)) return false;
  // offset_ takes in the whole window, so length() stays the same across the reset.
  offset_ += cursor_ - start_;
  cursor_ = sentUpTo_ = start_;
  return true;
}

void BufferedOutStream::compact(size_t newSize) {
  size_t sent = static_cast<size_t>(sentUpTo_ - start_);
  size_t kept = static_cast<size_t>(cursor_ - sentUpTo_);
  if (newSize != bufSize_) {
    uint8_t* newStart = new uint8_t[newSize];
    memcpy(newStart, sentUpTo_, kept);
    if (wipe_) explicit_bzero(start_, bufSize_);
    delete[] start_;
    start_ = newStart;
    bufSize_ = newSize;
  } else if (sent > 0) {
    memmove(start_, sentUpTo_, kept);
  }
  offset_ += static_cast<int64_t>(sent);
  sentUpTo_ = start_;
  cursor_ = start_ + kept;
  end_ = start_ + bufSize_;
}

size_t BufferedOutStream::overrun(size_t itemSize, size_t nItems) {
  flushBuffer(false);
  // The cap is kMaxBufSize unless the buffer was built larger.
  const size_t cap = bufSize_ > kMaxBufSize ? bufSize_ : kMaxBufSize;
  if (itemSize > cap) throw OutStreamFull();
  while (space() < itemSize) {
    if (bufSize_ < cap) {
      // Doubling from 16384 gives 32768, 65536 and so on. A buffer above half the cap, for example
      // 3000000 bytes, goes straight to 4194304.
      compact(bufSize_ > cap / 2 ? cap : bufSize_ * 2);
    } else {
      // At the cap: wait for the subclass to take bytes. One that takes
      // nothing even when waiting would make this loop forever.
      const uint8_t* before = sentUpTo_;
      // Throws only when the waiting flush fell short and took no byte at all.
      if (!flushBuffer(true) && sentUpTo_ == before) throw OutStreamFull();
    }
  }
  // Moves the unsent bytes to the front, so all the free space lies after the cursor.
  if (sentUpTo_ != start_) compact(bufSize_);
  if (itemSize == 0) return nItems;
  // Example: 10 bytes free and 4-byte items give 2 items.
  size_t fit = avail() / itemSize;
  return nItems < fit ? nItems : fit;
}

}  // namespace rdr

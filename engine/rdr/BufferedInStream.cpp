#include "rdr/BufferedInStream.h"

#include <cstring>

namespace rdr {

BufferedInStream::BufferedInStream(size_t bufSize)
    : bufSize_(bufSize ? bufSize : kDefaultBufSize), start_(new uint8_t[bufSize_]) {
  cursor_ = end_ = checkpoint_ = start_;
}

BufferedInStream::~BufferedInStream() {
  if (wipe_) explicit_bzero(start_, bufSize_);
  delete[] start_;
}

bool BufferedInStream::overrun(size_t itemSize) {
  // The bytes from the checkpoint on move to the buffer's start only once the
  // room past the end runs low or the item would not fit after the cursor:
  // moved at every refill, a unit arriving in many small pieces would be
  // copied once per piece.
  if (static_cast<size_t>(bufferLimit() - end_) < bufSize_ / 4 ||
      static_cast<size_t>(bufferLimit() - cursor_) < itemSize)
    moveKeptToStart();
  size_t room = static_cast<size_t>(bufferLimit() - cursor_);
  size_t need = itemSize < room ? itemSize : room;
  while (avail() < need) {
    uint8_t* dest = fillPoint();
    size_t n = fillBuffer(dest, static_cast<size_t>(bufferLimit() - dest));
    if (n == 0) return false;
    // fillBuffer may have grown the buffer: its start and size are read
    // afresh.
    PLAT_ASSERT(n <= static_cast<size_t>(bufferLimit() - fillPoint()));
    end_ += n;
  }
  return true;
}

void BufferedInStream::moveKeptToStart() {
  if (checkpoint_ == start_) return;
  const size_t dropped = static_cast<size_t>(checkpoint_ - start_);
  const size_t kept = static_cast<size_t>(end_ - checkpoint_);
  memmove(start_, checkpoint_, kept);
  offset_ += static_cast<int64_t>(dropped);
  cursor_ -= dropped;
  end_ -= dropped;
  checkpoint_ = start_;
}

void BufferedInStream::growBuffer(size_t newSize) {
  PLAT_ASSERT(newSize > bufSize_);
  const size_t dropped = static_cast<size_t>(checkpoint_ - start_);
  const size_t kept = static_cast<size_t>(end_ - checkpoint_);
  uint8_t* grown = new uint8_t[newSize];
  memcpy(grown, checkpoint_, kept);
  cursor_ = grown + (cursor_ - checkpoint_);
  end_ = grown + kept;
  checkpoint_ = grown;
  offset_ += static_cast<int64_t>(dropped);
  if (wipe_) explicit_bzero(start_, bufSize_);
  delete[] start_;
  start_ = grown;
  bufSize_ = newSize;
}

}  // namespace rdr

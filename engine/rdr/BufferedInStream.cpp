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
  // Drop what lies before the checkpoint.
  if (checkpoint_ != start_) {
    size_t dropped = static_cast<size_t>(checkpoint_ - start_);
    size_t kept = static_cast<size_t>(end_ - checkpoint_);
    memmove(start_, checkpoint_, kept);
    offset_ += static_cast<int64_t>(dropped);
    cursor_ -= dropped;
    end_ -= dropped;
    checkpoint_ = start_;
  }
  uint8_t* const limit = start_ + bufSize_;
  size_t room = static_cast<size_t>(limit - cursor_);
  size_t need = itemSize < room ? itemSize : room;
  while (avail() < need) {
    uint8_t* dest = start_ + (end_ - start_);
    size_t maxLength = static_cast<size_t>(limit - dest);
    size_t n = fillBuffer(dest, maxLength);
    if (n == 0) return false;
    PLAT_ASSERT(n <= maxLength);
    end_ += n;
  }
  return true;
}

}  // namespace rdr

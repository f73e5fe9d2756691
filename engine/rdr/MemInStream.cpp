/*
 * Reads in place from a caller's memory block; the window starts as the whole block, and reading
 * past its end throws.
 */
#include "rdr/MemInStream.h"

namespace rdr {

MemInStream::MemInStream(const void* data, size_t length, bool deleteWhenDone)
    : start_(static_cast<const uint8_t*>(data)), deleteWhenDone_(deleteWhenDone) {
  cursor_ = checkpoint_ = start_;
  end_ = start_ + length;
}

MemInStream::~MemInStream() {
  if (deleteWhenDone_) delete[] start_;
}

bool MemInStream::overrun(size_t) {
  throw EndOfStream();
}

}  // namespace rdr

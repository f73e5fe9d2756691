#include "support/rdr/LentBlocksInStream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "rdr/Exceptions.h"

namespace support {

namespace {

// The lending stream broke its contract with its source. Aborts rather than
// reporting through a test framework, so fuzz targets (which have none) stop
// on it as the tests do.
void contractBroken(const char* what) {
  std::fprintf(stderr, "LentBlocksInStream: %s\n", what);
  std::abort();
}

}  // namespace

void LentBlocksInStream::arrive(const void* data, size_t length) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const size_t n = split_ ? std::min(split_, length) : length;
    Block block{std::unique_ptr<uint8_t[]>(new uint8_t[n]), n};
    memcpy(block.bytes.get(), from, n);
    waiting_.push_back(std::move(block));
    from += n;
    length -= n;
  }
}

bool LentBlocksInStream::takeBlock(const uint8_t** data, size_t* length) {
  if (lent_.size() >= static_cast<size_t>(kMaxLent)) {
    contractBroken("a block was taken while the most allowed were lent");
  }
  if (waiting_.empty()) {
    if (ended_) throw rdr::EndOfStream();
    return false;
  }
  lent_.push_back(std::move(waiting_.front()));
  waiting_.pop_front();
  ++taken_;
  *data = lent_.back().bytes.get();
  *length = lent_.back().length;
  return true;
}

void LentBlocksInStream::releaseBlock() {
  if (lent_.empty()) contractBroken("a block was given back while none was lent");
  lent_.pop_front();
}

bool LentBlocksInStream::inLentBlock(const uint8_t* p, size_t n) const {
  for (const Block& b : lent_) {
    const uint8_t* start = b.bytes.get();
    if (p >= start && p + n <= start + b.length) return true;
  }
  return false;
}

}  // namespace support

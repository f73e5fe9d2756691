#include "support/rdr/LentBlocksInStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace support {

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
  // The stream lends one block at a time.
  EXPECT_EQ(nullptr, lent_.get());
  if (waiting_.empty()) return false;
  lent_ = std::move(waiting_.front().bytes);
  lentLength_ = waiting_.front().length;
  waiting_.pop_front();
  ++taken_;
  *data = lent_.get();
  *length = lentLength_;
  return true;
}

void LentBlocksInStream::releaseBlock() {
  EXPECT_NE(nullptr, lent_.get());
  lent_.reset();
  lentLength_ = 0;
}

}  // namespace support

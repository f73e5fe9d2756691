/*
 * The constructor reads the plan and builds exactly one stream. add() queues bytes, and each
 * more() hands the next piece to that stream. After close(), once the queue is empty, more()
 * reports the end of the data a single time.
 */
#include "common/Arrivals.h"

#include <algorithm>

namespace fuzz {

Arrivals::Arrivals(FuzzInput& in, size_t bufSize) : selector_(in.u8()) {
  // The seed byte is read only for selectors of 128 and up, matching what writePlan writes.
  state_ = selector_ >= 128 ? 0x9E3779B9u ^ (uint32_t(in.u8()) << 8) : 0;
  if (selector_ & 1) {
    copied_.reset(new support::ScriptedInStream({}, bufSize));
    stream_ = copied_.get();
  } else {
    // With bufSize 0, an even selector with bit 1 set gets a 64-byte carry; otherwise 0 leaves the
    // stream's usual size.
    lent_.reset(new support::LentBlocksInStream(bufSize ? bufSize : (selector_ & 2) ? 64 : 0));
    stream_ = lent_.get();
  }
}

void Arrivals::writePlan(InputBuilder& out, uint8_t selector, uint8_t seed) {
  out.u8(selector);
  if (selector >= 128) out.u8(seed);
}

void Arrivals::add(const Bytes& bytes) {
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
}

size_t Arrivals::nextPieceSize() {
  if (selector_ == 0) return queue_.size();
  if (selector_ < 128) return selector_;
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  // xorshift step; for example, selector 130 gives 1 + state_ % 3, a piece of 1 to 3 bytes.
  return 1 + state_ % (selector_ - 127u);
}

bool Arrivals::more() {
  if (!queue_.empty()) {
    // The last piece may be shorter than planned.
    const size_t n = std::min(nextPieceSize(), queue_.size());
    const Bytes piece(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    if (lent_)
      lent_->arrive(piece.data(), piece.size());
    else
      copied_->arrive(piece);
    return true;
  }
  // ended_ keeps endOfData to one call. Returning true lets run() try step once more after the end
  // is marked.
  if (closed_ && !ended_) {
    ended_ = true;
    if (lent_)
      lent_->endOfData();
    else
      copied_->endOfData();
    return true;
  }
  return false;
}

}  // namespace fuzz

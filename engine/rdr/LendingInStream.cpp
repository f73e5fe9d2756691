#include "rdr/LendingInStream.h"

#include <algorithm>
#include <cstring>

namespace rdr {

namespace {

// Bytes of a newly taken block fetched into the cache at once: a TCP
// segment's block whole, the first lines of a longer one (the hardware
// streams the rest once its copy runs).
constexpr size_t kFetchedAhead = 2048;

}  // namespace

bool LendingInStream::overrun(size_t itemSize) {
  // The common case, once per block: the window is empty with nothing to
  // keep, in a block read to its end or with no block held. The block is
  // given back and the next one read in place from its start when it holds
  // the item, or any part of a large one.
  if (cursor_ == end_ && checkpoint_ == end_ && (inBlock_ || !blockStart_)) {
    if (inBlock_) {
      const int64_t next = blockPos_ + (blockEnd_ - blockStart_);
      dropBlock();
      restartAt(next);
    }
    if (!takeNext()) return false;
    if (static_cast<size_t>(blockEnd_ - blockStart_) >= itemSize || itemSize > kMaxCarriedItem) {
      checkpoint_ = cursor_ = blockStart_;
      end_ = blockEnd_;
      inBlock_ = true;
      return true;
    }
  }
  for (;;) {
    if (avail() >= std::max<size_t>(itemSize, 1)) return true;
    if (inBlock_) {
      // The block ends inside the item. A large one (a decoder's chunk) is
      // taken in pieces, the block's tail first; a small one is gathered in
      // the carry from the unit's start.
      if (cursor_ != end_ && itemSize > kMaxCarriedItem) return true;
      if (cursor_ == end_ && checkpoint_ == end_) {
        // Nothing to keep (the common case, once per block): the carry
        // starts empty after the block, which is given back.
        const int64_t next = blockPos_ + (blockEnd_ - blockStart_);
        dropBlock();
        restartAt(next);
      } else {
        leaveBlock();
      }
      continue;
    }
    if (!blockStart_) {
      if (!takeNext()) return false;
      if (avail() == 0 && checkpoint_ == cursor_ &&
          (static_cast<size_t>(blockEnd_ - blockStart_) >= itemSize ||
           itemSize > kMaxCarriedItem)) {
        // Nothing carried: straight into the block, from its start.
        checkpoint_ = cursor_ = blockStart_;
        end_ = blockEnd_;
        inBlock_ = true;
      }
      continue;
    }
    // The window is in the carry, which ends inside the held block or at
    // its start. Once the checkpoint lies in the block, read on from there
    // when the block holds the item, or whatever part of a large one it
    // holds: a reader asking that much takes it in pieces, and copying the
    // pieces together would cost it a pass over every byte. A small item
    // the block's tail cannot hold is gathered in the carry.
    if (checkpointPos_ >= blockPos_) {
      const size_t rest = static_cast<size_t>(blockEnd_ - blockStart_) -
                          static_cast<size_t>(pos() - blockPos_);
      if (rest >= itemSize || (itemSize > kMaxCarriedItem && rest > 0)) {
        enterBlock();
        return true;
      }
    }
    return carryOverrun(itemSize);
  }
}

bool LendingInStream::mayHaveMoreNow() {
  if (cursor_ != end_ || checkpoint_ != end_ || !inBlock_ || takeFailure_ || blockReady())
    return true;
  // Given back now, as a check() would: the source may reuse it.
  const int64_t next = blockPos_ + (blockEnd_ - blockStart_);
  dropBlock();
  restartAt(next);
  return false;
}

bool LendingInStream::carryOverrun(size_t itemSize) {
  wanted_ = itemSize;
  if (!BufferedInStream::overrun(itemSize)) return false;
  if (avail() > 0 || itemSize == 0) {
    gatherReadyBlocks();
    return true;
  }
  // The unit from the checkpoint fills the whole carry.
  growCarry(1);
  return BufferedInStream::overrun(itemSize);
}

size_t LendingInStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  if (blockStart_ && blockStart_ + blockCopied_ == blockEnd_) dropBlock();
  if (!blockStart_ && !takeNext()) return 0;
  const size_t rest = static_cast<size_t>(blockEnd_ - blockStart_) - blockCopied_;
  const size_t missing = wanted_ > avail() ? wanted_ - avail() : 0;
  // A short rest is carried whole: going back into the block for it would
  // cost more than copying it.
  const size_t step = rest <= kMaxCarriedRest ? rest : std::max(missing, kMinCarryStep);
  const size_t n = std::min({maxLength, rest, step});
  memcpy(dest, blockStart_ + blockCopied_, n);
  blockCopied_ += n;
  return n;
}

void LendingInStream::gatherReadyBlocks() {
  while (blockStart_ && blockStart_ + blockCopied_ == blockEnd_ &&
         static_cast<size_t>(blockEnd_ - blockStart_) <= kMaxCarriedRest &&
         static_cast<size_t>(bufferLimit() - fillPoint()) >= kMaxCarriedRest) {
    dropBlock();
    try {
      if (!takeNext()) return;
    } catch (BlockException&) {
      return;
    } catch (...) {
      // The bytes before it are read first, as they would have been.
      takeFailure_ = std::current_exception();
      return;
    }
    const size_t length = static_cast<size_t>(blockEnd_ - blockStart_);
    // A long block is read in place once the reader reaches it.
    if (length > kMaxCarriedRest) return;
    memcpy(fillPoint(), blockStart_, length);
    blockCopied_ = length;
    end_ += length;
  }
}

void LendingInStream::growCarry(size_t need) {
  growBuffer(bufSize() + std::max(need, bufSize() / 2));
}

void LendingInStream::leaveBlock() {
  PLAT_ASSERT(inBlock_);
  const uint8_t* const kept = checkpoint_;
  const size_t keep = static_cast<size_t>(end_ - checkpoint_);
  const size_t read = static_cast<size_t>(cursor_ - checkpoint_);
  inBlock_ = false;
  restartAt(checkpointPos_);
  if (keep > bufSize()) growCarry(keep - bufSize());
  if (keep != 0) memcpy(fillPoint(), kept, keep);
  end_ += keep;
  cursor_ += read;
  dropBlock();
}

void LendingInStream::enterBlock() {
  PLAT_ASSERT(!inBlock_ && blockStart_);
  const int64_t checkpointAt = checkpointPos_ - blockPos_;
  const int64_t cursorAt = pos() - blockPos_;
  PLAT_ASSERT(checkpointAt >= 0 && cursorAt >= checkpointAt &&
              cursorAt <= static_cast<int64_t>(blockCopied_));
  checkpoint_ = blockStart_ + checkpointAt;
  cursor_ = blockStart_ + cursorAt;
  end_ = blockEnd_;
  inBlock_ = true;
}

void LendingInStream::raiseTakeFailure() {
  std::exception_ptr failure = takeFailure_;
  takeFailure_ = nullptr;
  std::rethrow_exception(failure);
}

bool LendingInStream::takeNext() {
  PLAT_ASSERT(!inBlock_ && !blockStart_);
  if (__builtin_expect(static_cast<bool>(takeFailure_), 0)) raiseTakeFailure();
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (!takeBlock(&data, &length)) return false;
  PLAT_ASSERT(data && length > 0);
  blockStart_ = data;
  blockEnd_ = data + length;
  // A block read from the network waits in memory the cache may no longer
  // hold: its first lines (a short block whole) are fetched now, while the
  // reader's bookkeeping runs, rather than one at a time as its copy reaches
  // them. It is read once, so it is fetched without displacing the lines
  // the reader writes to (measured faster than a plain fetch).
  const size_t ahead = std::min(length, kFetchedAhead);
  for (size_t at = 0; at < ahead; at += 64) __builtin_prefetch(data + at, 0, 0);
  // The block follows the carry's last byte.
  blockPos_ = BufferedInStream::pos() + static_cast<int64_t>(avail());
  blockCopied_ = 0;
  return true;
}

void LendingInStream::dropBlock() {
  blockStart_ = blockEnd_ = nullptr;
  blockCopied_ = 0;
  inBlock_ = false;
  releaseBlock();
}

}  // namespace rdr

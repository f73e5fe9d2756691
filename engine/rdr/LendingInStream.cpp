#include "rdr/LendingInStream.h"

#include <algorithm>
#include <cstring>

#include "plat/Prefetch.h"

namespace rdr {

// Always inlined, for the reason prefetchLines is.
__attribute__((always_inline)) inline void LendingInStream::prefetchHead(const uint8_t* data,
                                                                         size_t length) {
  // The block was written by the source's own thread, often on another
  // core, and the reader copies straight out of it: its first lines are
  // asked for now, ahead of the reads.
  plat::prefetchLines<0>(data, 0, std::min(length, kPrefetched));
}

inline bool LendingInStream::takeAfterWindow() {
  const uint8_t* data = nullptr;
  size_t n = 0;
  if (!takeBlock(&data, &n)) return false;
  PLAT_ASSERT(data && n > 0);
  lent_[1] = Lent{data, data + n, lent_[0].pos + (lent_[0].end - lent_[0].start)};
  lentCount_ = 2;
  prefetchHead(data, n);
  return true;
}

bool LendingInStream::overrun(size_t itemSize) {
  // Once per block, the common cases, each in one straight step: the piece
  // read to its end with nothing kept is given back and the next block
  // entered; the one block lent read to its end while the unit began in it
  // (or before it) is kept and the next block entered.
  if (cursor_ == end_) {
    if (usedUp()) {
      if (!enterNext()) return false;
    } else if (window_ == 0 && lentCount_ == 1) {
      if (!takeAfterWindow()) return false;
      window_ = 1;
      cursor_ = lent_[1].start;
      end_ = lent_[1].end;
      ownCheckpoint_ = true;
    }
  }
  for (;;) {
    const size_t have = avail();
    if (have >= std::max<size_t>(itemSize, 1)) return true;
    if (have > 0) {
      // The item runs past the window's piece: the reader takes it in
      // pieces, copying each once. A large one as it comes; a small one
      // once all of it is there, so a non-waiting check still means it.
      return itemSize > kMaxCarriedItem || arrived(itemSize);
    }
    if (!advance()) return false;
  }
}

namespace {

// A read's take of the next block: with none to be had now, the stream goes
// back to its checkpoint and the read waits (BlockException).
template <typename Take>
inline void takeForRead(InStream& in, Take take) {
  bool taken;
  try {
    taken = take();
  } catch (BlockException&) {
    taken = false;
  }
  if (!taken) {
    in.rewind();
    throw BlockException();
  }
}

}  // namespace

// The straddle's copy: the window's `have` last bytes and the rest of the
// item from the head of lent block `next`, the window moved on into it.
// Where that block holds less than the rest, the item is read piece by
// piece instead.
inline const uint8_t* LendingInStream::readOnInto(int next, void* buffer, size_t length,
                                                  size_t have) {
  const Lent& block = lent_[next];
  const size_t rest = length - have;
  if (__builtin_expect(static_cast<size_t>(block.end - block.start) < rest, 0))
    return InStream::readBytesSlow(buffer, length);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memcpy(out, cursor_, have);
  memcpy(out + have, block.start, rest);
  if (window_ == kCarry) carryEnd_ = end_;
  window_ = next;
  cursor_ = block.start + rest;
  end_ = block.end;
  ownCheckpoint_ = true;
  return out;
}

const uint8_t* LendingInStream::readBytesSlow(void* buffer, size_t length) {
  const size_t have = avail();
  // The common straddle, once per block: the window in the one block lent,
  // with bytes left in it (so nothing can be given back), and the item's
  // rest at the head of the next block, taken now. Both pieces are copied
  // straight into `buffer`.
  if (__builtin_expect(have > 0 && window_ == 0 && lentCount_ == 1, 1)) {
    takeForRead(*this, [this] { return takeAfterWindow(); });
    return readOnInto(1, buffer, length, have);
  }
  return readBytesStraddling(buffer, length);
}

const uint8_t* LendingInStream::readBytesStraddling(void* buffer, size_t length) {
  const size_t have = avail();
  if (have > 0) {
    // The window's last bytes and the head of the next block, lent
    // already or taken now, copied straight into `buffer` in one pass. With
    // bytes left in the window the checkpoint lies before its end, so
    // nothing can be given back and the unit now spans two pieces.
    const int next = window_ + 1;
    if (next == lentCount_) {
      if (lentCount_ == kMaxLent) return InStream::readBytesSlow(buffer, length);
      takeForRead(*this, [this] { return takeNext(); });
    }
    return readOnInto(next, buffer, length, have);
  }
  return InStream::readBytesSlow(buffer, length);
}

bool LendingInStream::advance() {
  if (mark_ == window_ && checkpoint_ == cursor_) releasePassed();
  if (window_ + 1 == lentCount_) {
    // A unit that spans more than the blocks lent keeps its older bytes in
    // the carry.
    if (lentCount_ == kMaxLent) spillOldest();
    if (!takeNext()) return false;
  }
  if (window_ == kCarry) {
    carryEnd_ = end_;
    if (checkpoint_ == end_) mark_ = 0;  // the carry keeps nothing
  }
  ++window_;
  cursor_ = lent_[window_].start;
  end_ = lent_[window_].end;
  if (mark_ == window_) checkpoint_ = cursor_;
  ownCheckpoint_ = mark_ != window_;
  return true;
}

bool LendingInStream::enterNext() {
  // Should no block come, the window lies in the carry, empty. A window in
  // the carry already does: what lies before the cursor there is no
  // longer kept, whichever the carry's start.
  if (window_ != kCarry) releasePassed();
  if (!takeNext()) return false;
  window_ = mark_ = 0;
  cursor_ = checkpoint_ = lent_[0].start;
  end_ = lent_[0].end;
  ownCheckpoint_ = false;
  return true;
}

void LendingInStream::releasePassed() {
  // Nothing before the cursor is kept: what it has passed is given back
  // and the carry starts empty here.
  const int64_t at = LendingInStream::pos();
  if (window_ + 1 == lentCount_) {
    // Every block lent is passed (most often the window's alone): none
    // is left to move up.
    for (int i = 0; i < lentCount_; ++i) releaseBlock();
    lentCount_ = 0;
  } else {
    for (int i = 0; i <= window_; ++i) releaseOldest();
  }
  restartAt(at);
  window_ = mark_ = kCarry;
}

bool LendingInStream::mayHaveMoreNow() {
  if (!usedUp() || window_ == kCarry || blockReady()) return true;
  // Given back now, as a failing check() would: the source may reuse it.
  releasePassed();
  return false;
}

bool LendingInStream::arrived(size_t itemSize) {
  for (;;) {
    size_t have = avail();
    for (int i = window_ + 1; i < lentCount_; ++i)
      have += static_cast<size_t>(lent_[i].end - lent_[i].start);
    if (have >= itemSize) return true;
    if (lentCount_ == kMaxLent) spillOldest();
    if (!takeNext()) return false;
  }
}

bool LendingInStream::takeNext() {
  PLAT_ASSERT(lentCount_ < kMaxLent);
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (!takeBlock(&data, &length)) return false;
  PLAT_ASSERT(data && length > 0);
  // The block follows the last one lent, or else the carry's last byte
  // (the window then lies in the carry).
  const int64_t at = lentCount_ ? lent_[lentCount_ - 1].pos +
                                      (lent_[lentCount_ - 1].end - lent_[lentCount_ - 1].start)
                                : BufferedInStream::pos() + static_cast<int64_t>(avail());
  lent_[lentCount_++] = Lent{data, data + length, at};
  prefetchHead(data, length);
  return true;
}

void LendingInStream::spillOldest() {
  const Lent oldest = lent_[0];
  const uint8_t* const from = mark_ == 0 ? checkpoint_ : oldest.start;
  const size_t n = static_cast<size_t>(oldest.end - from);
  const int64_t cursorPos = pos();
  // The window's fields become the carry's while bytes are added to it.
  const int window = window_;
  const uint8_t* const cursor = cursor_;
  const uint8_t* const end = end_;
  if (window != kCarry) {
    if (mark_ == kCarry) {
      cursor_ = checkpoint_;
      end_ = carryEnd_;
    } else {
      restartAt(checkpointPos_);
    }
    window_ = kCarry;
  }
  try {
    size_t room = static_cast<size_t>(bufferLimit() - fillPoint());
    if (room < n) {
      moveKeptToStart();
      room = static_cast<size_t>(bufferLimit() - fillPoint());
      if (room < n) growCarry(n - room);
    }
  } catch (...) {
    // Nothing was added: the window goes back where it was.
    if (window != kCarry) {
      if (mark_ == kCarry) carryEnd_ = end_;
      window_ = window;
      cursor_ = cursor;
      end_ = end;
      if (mark_ == 0) checkpoint_ = from;
    }
    throw;
  }
  memcpy(fillPoint(), from, n);
  end_ += n;
  mark_ = kCarry;
  releaseOldest();
  if (window == 0) {
    // The window was in that block: it now lies in the carry.
    cursor_ = checkpoint_ + (cursorPos - checkpointPos_);
  } else if (window != kCarry) {
    carryEnd_ = end_;
    window_ = window - 1;
    cursor_ = cursor;
    end_ = end;
  }
  ownCheckpoint_ = mark_ != window_;
}

void LendingInStream::releaseOldest() {
  PLAT_ASSERT(lentCount_ > 0);
  for (int i = 1; i < lentCount_; ++i) lent_[i - 1] = lent_[i];
  --lentCount_;
  releaseBlock();
}

void LendingInStream::setCheckpoint() {
  // At every unit: the checkpoint in the window's piece already, the common
  // case, takes the shortest path.
  if (__builtin_expect(mark_ != window_, 0)) return setCheckpointPastMark();
  checkpoint_ = cursor_;
  checkpointPos_ = LendingInStream::pos();
}

void LendingInStream::setCheckpointPastMark() {
  // The unit began before the window's block: what lies before is no
  // longer needed. Two blocks lent at most: that is the older one (the
  // window in the newer), or the carry alone.
  static_assert(kMaxLent == 2, "one block at most lies before the window");
  if (window_ == 1) {
    // Once per block, the common give-back: every field set first, the
    // block given back last.
    const Lent newer = lent_[1];
    lent_[0] = newer;
    lentCount_ = 1;
    window_ = mark_ = 0;
    ownCheckpoint_ = false;
    checkpoint_ = cursor_;
    checkpointPos_ = newer.pos + (cursor_ - newer.start);
    releaseBlock();
    return;
  }
  mark_ = window_;
  ownCheckpoint_ = false;
  checkpoint_ = cursor_;
  checkpointPos_ = LendingInStream::pos();
}

void LendingInStream::rewind() {
  if (mark_ != window_ && isRewindable()) {
    end_ = mark_ == kCarry ? carryEnd_ : lent_[mark_].end;
    window_ = mark_;
    ownCheckpoint_ = false;
  }
  InStream::rewind();
}

size_t LendingInStream::fillBuffer(uint8_t*, size_t) {
  return 0;
}

void LendingInStream::growCarry(size_t need) {
  growBuffer(bufSize() + std::max(need, bufSize() / 2));
}

}  // namespace rdr

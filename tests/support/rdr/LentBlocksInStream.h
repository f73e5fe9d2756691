// support::LentBlocksInStream: a lending input stream whose blocks "arrive"
// when the test says so, standing in for the bearer's completed reads.
//
// Each arrival is one block, lent in place, in a heap allocation of exactly
// its size that is freed the moment the stream gives it back: under
// AddressSanitizer a read past a block or after its release fails there.
// Once every block is taken the stream reports "nothing now" (and tells so
// when asked whether a block is ready), as the bearer's stream does while a
// read is in flight, or, after endOfData(), the end of the stream
// (rdr::EndOfStream). A block taken while two are lent, or a release with
// none lent, aborts: the lending stream broke its contract (releases give
// back the oldest block lent, so they are in order by construction). The
// carry is small (64 bytes) unless asked otherwise, so its growth is
// exercised too.
#ifndef SUPPORT_RDR_LENTBLOCKSINSTREAM_H
#define SUPPORT_RDR_LENTBLOCKSINSTREAM_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "rdr/LendingInStream.h"

namespace support {

class LentBlocksInStream : public rdr::LendingInStream {
 public:
  explicit LentBlocksInStream(size_t carrySize = 64) : rdr::LendingInStream(carrySize) {}
  ~LentBlocksInStream() override { lent_.clear(); }

  // One more block of `length` bytes (none for 0), or blocks of at most
  // the size set with splitArrivals().
  void arrive(const void* data, size_t length);
  // Each later arrival comes as blocks of at most n bytes (0: one block).
  void splitArrivals(size_t n) { split_ = n; }
  // Once every block is taken, taking one more throws rdr::EndOfStream.
  void endOfData() { ended_ = true; }

  // Blocks taken so far; whether any is lent now, and how many; blocks not
  // yet taken.
  int taken() const { return taken_; }
  bool lending() const { return !lent_.empty(); }
  int lentCount() const { return static_cast<int>(lent_.size()); }
  size_t waiting() const { return waiting_.size(); }
  // Bytes of the blocks not yet taken.
  size_t pending() const {
    size_t n = 0;
    for (const Block& b : waiting_) n += b.length;
    return n;
  }
  // The block lent last, or null.
  const uint8_t* lentBlock() const { return lent_.empty() ? nullptr : lent_.back().bytes.get(); }
  size_t lentLength() const { return lent_.empty() ? 0 : lent_.back().length; }
  // Whether [p, p + n) lies in one block lent now.
  bool inLentBlock(const uint8_t* p, size_t n) const;

 protected:
  bool takeBlock(const uint8_t** data, size_t* length) override;
  void releaseBlock() override;
  bool blockReady() override { return !waiting_.empty() || ended_; }

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length;
  };
  std::deque<Block> waiting_;
  std::deque<Block> lent_;  // oldest first
  int taken_ = 0;
  size_t split_ = 0;
  bool ended_ = false;
};

}  // namespace support

#endif  // SUPPORT_RDR_LENTBLOCKSINSTREAM_H

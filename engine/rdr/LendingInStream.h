// rdr::LendingInStream: an input stream that reads its source's completed
// blocks in place instead of copying them into a buffer of its own (the
// bearer's read blocks, which readers then consume with one copy fewer).
//
// The window always lies in one piece of memory: a lent block, or the
// carry (the owned buffer). An item that straddles two blocks is not
// gathered anywhere: the reader takes it in the pieces the blocks hold
// (readBytes, readU16/32 and the like copy each piece straight where the
// reader wants it, so every byte is copied once), as at the end of a 4.x
// frame. To let a rewind come back, up to two blocks are lent at once:
// when the window moves on into the next block while the unit in progress
// began in the one before, that one is kept, and given back once a
// checkpoint lies past it. A non-waiting check for a small item (up to
// kMaxCarriedItem bytes) that straddles answers true only once all of it
// has arrived, taking the next block ahead to see; a larger item (a
// decoder's chunk of rows) is handed out as it comes, however small the
// pieces.
//
// The carry only keeps what a rewind needs when a unit spans more than two
// blocks (small blocks, or a large unit): the older block's bytes from the
// checkpoint on are copied into it, after what it already keeps, and that
// block is given back. After a rewind into the carry the window moves on
// from the carry's end into the block after it. So a rectangle or message
// interrupted by missing data rewinds and resumes with nothing lost,
// whatever the block boundaries, and only the bytes of units longer than
// two blocks are ever copied.
//
// Subclassing contract: takeBlock() lends the next block; it stays valid
// and unchanged until it is given back. At most two blocks are lent at a
// time, and releaseBlock() gives back the oldest one lent (blocks go back
// in the order they were taken). The base never releases a block from its
// destructor: a subclass drops the blocks it still lends in its own.
//
// Owned by one thread; nothing is locked.
#ifndef RDR_LENDINGINSTREAM_H
#define RDR_LENDINGINSTREAM_H

#include "rdr/BufferedInStream.h"

namespace rdr {

class LendingInStream : public BufferedInStream {
 public:
  // The carry's size; 0 means BufferedInStream's default.
  explicit LendingInStream(size_t carrySize = 0) : BufferedInStream(carrySize) {}

  int64_t pos() const override {
    return window_ == kCarry ? BufferedInStream::pos()
                             : lent_[window_].pos + (cursor_ - lent_[window_].start);
  }
  // Both carry the checkpoint across blocks: a rewind goes back into the
  // block (or the carry) where the unit began, and a checkpoint past it
  // gives that back.
  void setCheckpoint() override;
  void rewind() override;

  // Whether the window lies in a lent block (rather than in the carry).
  bool readsInPlace() const { return window_ != kCarry; }

  // False when the window is a block read to its end with nothing kept,
  // none lent after it, and the source has no block ready; the blocks are
  // then given back, as a failing check() would.
  bool mayHaveMoreNow() override;

  // A non-waiting check for an item up to this size that straddles blocks
  // answers true only once all of it has arrived; larger ones are handed
  // out in the pieces the blocks hold as they come.
  static constexpr size_t kMaxCarriedItem = 4096;
  // Blocks lent at most at a time.
  static constexpr int kMaxLent = 2;
  // Bytes of each block taken that are fetched into the cache at once.
  static constexpr size_t kPrefetched = 2048;

 protected:
  bool overrun(size_t itemSize) override;

  // An item whose rest lies in the next block is copied from both blocks
  // straight into `buffer`.
  const uint8_t* readBytesSlow(void* buffer, size_t length) override;

  // Not used: the carry is written by the stream itself. Nothing now.
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;

  // Lends the next block of input: *data and *length (> 0) until it is
  // given back. False, or BlockException, when none can be had now; any
  // other exception passes through.
  virtual bool takeBlock(const uint8_t** data, size_t* length) = 0;
  // The oldest block lent is no longer read.
  virtual void releaseBlock() = 0;
  // Whether takeBlock() would now lend a block or fail (rather than find
  // none), when the source can tell cheaply; true when it cannot (the
  // default), so that takeBlock() is asked.
  virtual bool blockReady() { return true; }

  // Makes room in the carry for at least `need` more bytes (the unit from
  // the checkpoint on outgrew it). By default by the larger of need and half
  // the size.
  virtual void growCarry(size_t need);

 private:
  struct Lent {
    const uint8_t* start;
    const uint8_t* end;
    int64_t pos;  // stream position of start
  };
  // Where the window or the checkpoint lies: the carry, or a lent block's
  // index in lent_.
  static constexpr int kCarry = -1;

  // The window is at the end of its piece: gives back what no rewind needs
  // and moves it into the next block, taken when none is lent ahead.
  bool advance();
  // Whether the window's piece is read to its end with nothing kept and
  // none lent after it: all lent can be given back.
  bool usedUp() const {
    return cursor_ == end_ && checkpoint_ == cursor_ && mark_ == window_ &&
           lentCount_ == window_ + 1;
  }
  // With the window used up: gives back all lent and moves the window into
  // the next block, taken now (into the carry, empty, when none comes).
  bool enterNext();
  // Gives back every block up to the window's and empties the carry at the
  // cursor, which is at the window's end with nothing kept.
  void releasePassed();
  // Whether the itemSize bytes from the cursor have all arrived, in the
  // window and the blocks after it; takes blocks as needed.
  bool arrived(size_t itemSize);
  bool takeNext();
  // takeNext() for the common case, the one block lent being the window's.
  bool takeAfterWindow();
  // Asks for the first kPrefetched bytes of a block just taken.
  static void prefetchHead(const uint8_t* data, size_t length);
  // setCheckpoint() with the checkpoint before the window's piece: gives
  // back what lies before it.
  __attribute__((noinline)) void setCheckpointPastMark();
  // readBytesSlow() for all but its common straddle.
  const uint8_t* readBytesStraddling(void* buffer, size_t length);
  // The straddle's copy into `buffer`, on into lent block `next`.
  const uint8_t* readOnInto(int next, void* buffer, size_t length, size_t have);
  // Gives back the oldest lent block, its bytes from the checkpoint on
  // copied after those the carry keeps.
  void spillOldest();
  void releaseOldest();

  Lent lent_[kMaxLent] = {};
  int lentCount_ = 0;
  int window_ = kCarry;  // where the window lies
  int mark_ = kCarry;    // where the checkpoint lies: window_ or before it
  // The carry's end while the window lies in a block and the checkpoint in
  // the carry (which then ends where lent_[0] begins).
  const uint8_t* carryEnd_ = nullptr;
};

}  // namespace rdr

#endif  // RDR_LENDINGINSTREAM_H

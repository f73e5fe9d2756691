// rdr::LendingInStream: an input stream that reads its source's completed
// blocks in place instead of copying them into a buffer of its own (the
// bearer's read blocks, which readers then consume with one copy fewer).
//
// The window lies in the lent block while the reader is inside it. The
// owned buffer is only a carry for what straddles two blocks: when the
// reader runs past a block with a unit still in progress (or asks for a
// small item that the block's tail does not hold), the unit's bytes from the
// checkpoint on are copied into the carry (the block is given back) and the
// next block's first bytes are copied after them, as few as the reader asks
// for; once the checkpoint lies in the next block again, and that block
// holds what the reader asks for, the window moves back into the block.
// Short blocks (a TCP segment each) are the exception: one the carry reads
// from is copied whole, with the short blocks ready after it, and the
// reader takes them from the carry as from a copying stream's buffer, since
// straddling items would cost more in pieces and moves. A failure met
// taking blocks ahead is raised when the reader needs the next one. A
// large item (a decoder's chunk of rows) is handed out in the pieces the
// blocks hold, however small, as at the end of a 4.x frame: a reader asking
// that much takes what comes (a decoder draws each piece's whole pixels
// straight from the block), and gathering the pieces first would cost a
// copy of every byte. So a rectangle or message interrupted by missing data
// rewinds and resumes with nothing lost, whatever the block boundaries, and
// of long blocks only the straddling bytes are copied. At most one block is
// lent at a time.
//
// Subclassing contract: takeBlock() lends the next block; it stays valid and
// unchanged until releaseBlock(). The base never releases a block from its
// destructor: a subclass drops a block it still lends in its own.
//
// Owned by one thread; nothing is locked.
#ifndef RDR_LENDINGINSTREAM_H
#define RDR_LENDINGINSTREAM_H

#include <exception>

#include "rdr/BufferedInStream.h"

namespace rdr {

class LendingInStream : public BufferedInStream {
 public:
  // The carry's size; 0 means BufferedInStream's default.
  explicit LendingInStream(size_t carrySize = 0) : BufferedInStream(carrySize) {}

  int64_t pos() const override {
    return inBlock_ ? blockPos_ + (cursor_ - blockStart_) : BufferedInStream::pos();
  }

  // Whether the window lies in a lent block (rather than in the carry).
  bool readsInPlace() const { return inBlock_; }

  // False when the window is a block read to its end and the source has
  // no block ready; the block is then given back.
  bool mayHaveMoreNow() override;

  // Items up to this size that straddle two blocks are gathered whole in
  // the carry; larger ones are handed out in the pieces the blocks hold.
  static constexpr size_t kMaxCarriedItem = 4096;

  // Straddling copies take at least this many bytes of the next block, so a
  // reader taking a byte at a time does not come back for each.
  static constexpr size_t kMinCarryStep = 256;

  // A block with no more than this left to copy is copied to its end at
  // once: short blocks (a TCP segment each) then pass through the carry
  // like a copying stream's, one sequential copy each, rather than in
  // straddling pieces with a move back into the block after each.
  static constexpr size_t kMaxCarriedRest = 2048;

 protected:
  bool overrun(size_t itemSize) override;

  // Copies the lent block's next bytes into the carry, as many as the
  // reader is still missing (at least kMinCarryStep when the block has
  // them), taking the next block when the held one is all copied.
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;

  // Lends the next block of input: *data and *length (> 0) until
  // releaseBlock(). False, or BlockException, when none can be had now;
  // any other exception passes through.
  virtual bool takeBlock(const uint8_t** data, size_t* length) = 0;
  // The block from the last takeBlock() is no longer read.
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
  // Moves the window from the block into the carry, keeping the bytes from
  // the checkpoint on, and gives the block back.
  void leaveBlock();
  // Moves the window from the carry into the held block, which holds every
  // byte from the checkpoint to the carry's end.
  void enterBlock();
  bool takeNext();
  // Raises the failure met taking a block ahead (out of the common path).
  [[noreturn]] __attribute__((noinline, cold)) void raiseTakeFailure();
  void dropBlock();
  // The carry's overrun, growing the carry when the unit fills it.
  bool carryOverrun(size_t itemSize);
  // Once the held short block is all copied, copies whole the short blocks
  // that are ready after it while the carry has room for any, so the reader
  // comes back once for many of them.
  void gatherReadyBlocks();

  const uint8_t* blockStart_ = nullptr;  // null: no block lent
  const uint8_t* blockEnd_ = nullptr;
  int64_t blockPos_ = 0;   // stream position of blockStart_
  size_t blockCopied_ = 0;  // bytes of the block already copied into the carry
  bool inBlock_ = false;    // the window lies in the block
  size_t wanted_ = 0;       // bytes the reader asked for in the carry's overrun
  // A failure of a block taken ahead, raised when the reader needs the block.
  std::exception_ptr takeFailure_;
};

}  // namespace rdr

#endif  // RDR_LENDINGINSTREAM_H

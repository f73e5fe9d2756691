// rdr::BufferedInStream: an input stream over an owned buffer that a
// subclass fills (the socket bearer, the Base64 and random streams).
//
// Every byte from the checkpoint on stays in the buffer, so a unit read from
// a rewindable buffered stream must fit in the buffer: a unit that needs more
// than bufSize bytes from its checkpoint fails with "InStream overrun: buffer
// size exceeded", unless the subclass grows the buffer. A stream that is not
// rewindable (it clears rewindable_) drops what was consumed at every check,
// so it reads any amount through a small buffer.
//
// Subclassing contract: fillBuffer(dest, maxLength) writes at most maxLength
// bytes at dest and returns their number; it returns 0, or throws
// BlockException, when nothing can be had now without waiting, and throws
// EndOfStream when the data has ended for good. It moves the cursor, the end
// and the checkpoint only through growBuffer() and moveKeptToStart(); after
// either it writes at the new address of dest, and may then write as far as
// the buffer's end.
//
// The bytes from the checkpoint on are moved to the buffer's start only when
// the room past the end runs low, so dest may lie well into the buffer. A
// subclass that sizes the buffer from the room a fill finds decides on
// roomOnceMoved(), the room it would have with those bytes at the start,
// which does not depend on when they were last moved.
//
// Owned by one thread; nothing is locked.
#ifndef RDR_BUFFEREDINSTREAM_H
#define RDR_BUFFEREDINSTREAM_H

#include "rdr/InStream.h"

namespace rdr {

class BufferedInStream : public InStream {
 public:
  static constexpr size_t kDefaultBufSize = 16800;

  // A bufSize of 0 means kDefaultBufSize.
  explicit BufferedInStream(size_t bufSize = 0);
  ~BufferedInStream() override;

  int64_t pos() const override { return offset_ + (cursor_ - start_); }
  size_t bufSize() const { return bufSize_; }

  // Whether the buffer is zeroed before it is freed (streams that carry
  // key material).
  void setWipe(bool on) { wipe_ = on; }

 protected:
  bool overrun(size_t itemSize) override;

  // Writes at most maxLength bytes at dest; see the contract above.
  virtual size_t fillBuffer(uint8_t* dest, size_t maxLength) = 0;

  // The growth hook, also usable from inside fillBuffer: replaces the buffer
  // with one of newSize bytes (more than bufSize(): fatal check) that holds
  // the bytes from the checkpoint to the end at its start. The checkpoint,
  // cursor and end move with their bytes, so pos() and every stream position
  // stay as they were. The old buffer is wiped first when wiping is on.
  // Throws std::bad_alloc, leaving the stream as it was.
  void growBuffer(size_t newSize);

  // Moves the bytes from the checkpoint to the end to the buffer's start,
  // dropping what lies before; every stream position stays as it was.
  void moveKeptToStart();

  // The room from dest (at or past the fill point) to the buffer's end once
  // the bytes before the checkpoint are dropped.
  size_t roomOnceMoved(const uint8_t* dest) const {
    return static_cast<size_t>((start_ + bufSize_) - dest) +
           static_cast<size_t>(checkpoint_ - start_);
  }

  // Empties the buffer, its start now at stream position `position`: for a
  // subclass whose window has been elsewhere and comes back here.
  void restartAt(int64_t position) {
    cursor_ = end_ = checkpoint_ = start_;
    offset_ = position;
  }

  // Where the next filled byte goes (the end, writable) and the buffer's end.
  uint8_t* fillPoint() { return start_ + (end_ - start_); }
  uint8_t* bufferLimit() { return start_ + bufSize_; }

 private:
  size_t bufSize_;
  uint8_t* start_;
  int64_t offset_ = 0;  // bytes dropped from the front of the buffer so far
  bool wipe_ = false;
};

}  // namespace rdr

#endif  // RDR_BUFFEREDINSTREAM_H

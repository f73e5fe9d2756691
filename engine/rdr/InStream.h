// rdr::InStream: the byte input stream every reader of the engine stands on.
//
// A stream exposes a window of buffered bytes, [cursor, end), that readers
// consume in place. When a read needs more than the window holds, check()
// asks the subclass's overrun() for more.
//
// Resumable parsing. A reader calls setCheckpoint() at the start of a unit
// (a message, a handshake step, a tile), then reads it. When input runs out
// part-way, the stream goes back to the checkpoint before reporting it:
//   - a waiting read (readU8/16/32, readBytes, readBytesInto, readString,
//     skip, readItemsWait) throws rdr::BlockException;
//   - a non-waiting read (check(false, n), readItems) returns false / null.
// The reader then gives up for now and parses the whole unit again when more
// bytes have arrived; the next setCheckpoint() commits the unit. Any state a
// unit keeps across attempts lives in the reader's own object.
//
// Positions and counts are 64-bit: a long session passes 2^31 bytes.
//
// Subclassing contract (framed, inflating, decrypting and socket streams):
//   - overrun(itemSize) makes bytes available after the cursor: itemSize of
//     them when it can, fewer (at least one) when its buffer or frame ends
//     first, and readers then take them piece by piece. Returning true with
//     none available makes check() fail with "buffer size exceeded". It
//     returns false, or throws BlockException, when no data can be had now;
//     any other exception passes through check() unchanged. It may move the
//     window (cursor_, end_ and checkpoint_ by the same amount) but must keep
//     every byte from the checkpoint on.
//   - A stream that cannot keep bytes for a rewind clears rewindable_; check()
//     then moves the checkpoint to the cursor before every overrun.
//   - readBytesSlow (readBytes past the window) may be overridden by a
//     stream that copies an item over its pieces more directly.
//   - setCheckpoint/rewind may be overridden to save and restore layered
//     state (call the base's too); a stream overriding setCheckpoint sets
//     ownCheckpoint_ whenever setCheckpointInline() would not do the same.
// Layered streams read another stream's window in place through cursor(),
// end() and advanceTo().
//
// A stream belongs to one thread; nothing is locked.
#ifndef RDR_INSTREAM_H
#define RDR_INSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rdr/Exceptions.h"

namespace rdr {

class FramedInStream;

class InStream {
 public:
  InStream() = default;
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  virtual ~InStream() {}

  // Position of the cursor, in bytes from the start of the stream.
  virtual int64_t pos() const = 0;

  // This stream as a stream of framed messages, or null: a cheap test for
  // readers that handle every message.
  virtual FramedInStream* asFramed() { return nullptr; }

  // Commits everything read so far: a later rewind comes back here.
  virtual void setCheckpoint();

  // setCheckpoint() inline for the streams that keep the base one: the
  // checkpoint's position moves on by the bytes read since the last one,
  // without asking pos() (a stream moves its checkpoint with the window).
  // Layered streams commit their source's checkpoint with it at every unit.
  void setCheckpointInline() {
    if (__builtin_expect(ownCheckpoint_, 0)) return setCheckpoint();
    checkpointPos_ += cursor_ - checkpoint_;
    checkpoint_ = cursor_;
  }

  // Puts the cursor back at the checkpoint. Throws plat::Exception "Attempt
  // to rewind a non-rewindable stream" when the stream keeps nothing.
  virtual void rewind();

  // Moves the cursor to the absolute position `position`, which must not lie
  // before the checkpoint ("Can't reposition before checkpoint"); skipping
  // forward waits like skip().
  virtual void reposition(int64_t position);

  // Called when fewer than `itemSize` bytes are in the window. Returns true
  // when more bytes are available (possibly fewer than itemSize when the
  // buffer cannot hold more). When none can be had now, rewinds to the
  // checkpoint and returns false (wait false) or throws BlockException (wait
  // true). Throws plat::Exception "InStream overrun: buffer size exceeded"
  // when the unit from the checkpoint fills the whole buffer.
  bool check(bool wait, size_t itemSize);

  // False when the stream can tell, without asking its source, that a
  // check() for more than the window holds would find nothing now (a
  // lending stream whose source has no block ready); true otherwise, and
  // whenever it cannot tell. A reader that has used up the window then
  // stops without a check() that fails. Called with the cursor at the
  // checkpoint.
  virtual bool mayHaveMoreNow() { return true; }

  // The window. Pointers are valid until the next read or check.
  const uint8_t* cursor() const { return cursor_; }
  const uint8_t* end() const { return end_; }
  size_t avail() const { return static_cast<size_t>(end_ - cursor_); }
  bool isRewindable() const { return rewindable_; }
  int64_t checkpointPos() const { return checkpointPos_; }

  // Consumes the window up to `p`, which must lie in [cursor, end] (fatal
  // check). Used by streams layered on this one.
  void advanceTo(const uint8_t* p) {
    const uint8_t* ptr = cursor_;
    const uint8_t* end = end_;
    PLAT_ASSERT(p >= ptr && p <= end);
    cursor_ = p;
  }

  // Big-endian fixed-width waiting reads.
  uint8_t readU8() {
    if (__builtin_expect(cursor_ == end_, 0)) check(true, 1);
    return *cursor_++;
  }
  uint16_t readU16() {
    uint8_t tmp[2];
    const uint8_t* p = readBytes(tmp, 2);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t readU32() {
    uint8_t tmp[4];
    const uint8_t* p = readBytes(tmp, 4);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  int8_t readS8() { return static_cast<int8_t>(readU8()); }
  int16_t readS16() { return static_cast<int16_t>(readU16()); }
  int32_t readS32() { return static_cast<int32_t>(readU32()); }

  // Waiting read of `length` bytes. Returns a pointer into the stream's
  // buffer when they lie in one piece (valid until the next read), otherwise
  // assembles them in `buffer`, which must hold `length` bytes, and returns
  // it. A length of 0 returns the cursor and consumes nothing.
  const uint8_t* readBytes(void* buffer, size_t length) {
    if (__builtin_expect(avail() >= length, 1)) {
      const uint8_t* p = cursor_;
      cursor_ += length;
      return p;
    }
    return readBytesSlow(buffer, length);
  }

  // Waiting read of `length` bytes that always lands in `dest`.
  void readBytesInto(void* dest, size_t length) {
    if (__builtin_expect(avail() >= length, 1)) {
      // An empty read may have a null destination or window, which memcpy
      // must not be given even for no bytes.
      if (__builtin_expect(length != 0, 1)) memcpy(dest, cursor_, length);
      cursor_ += length;
      return;
    }
    readBytesIntoSlow(dest, length);
  }

  // Waiting skip of `length` bytes.
  void skip(size_t length);

  // Non-waiting read of up to *nItems whole items of `itemSize` bytes
  // (*nItems > 0, fatal check). Returns a pointer into the buffer and lowers
  // *nItems to the number of whole items there; when one item straddles a
  // refill it is assembled in `buffer` (itemSize bytes) and *nItems is 1.
  // Returns null, rewound to the checkpoint, when not even one item can be
  // had now.
  const uint8_t* readItems(void* buffer, size_t itemSize, size_t* nItems);
  // As readItems, but waits: never returns null, throws BlockException.
  const uint8_t* readItemsWait(void* buffer, size_t itemSize, size_t* nItems);

  // Waiting read of a U32 length and that many bytes. Returns a new
  // NUL-terminated array owned by the caller (delete[]). A length above
  // `maxLength` throws StringTooLongException after consuming the length.
  char* readString(uint32_t maxLength);

 protected:
  // Makes more bytes available; see the subclassing contract above.
  virtual bool overrun(size_t itemSize) = 0;

  // readBytes() when the window holds fewer than `length` bytes. A stream
  // that can copy an item spread over its pieces more directly overrides
  // it, with the same effect, rewind and BlockException included.
  virtual const uint8_t* readBytesSlow(void* buffer, size_t length);

  // The window and the checkpoint: checkpoint_ <= cursor_ <= end_ while a
  // checkpoint is in force.
  const uint8_t* cursor_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* checkpoint_ = nullptr;
  int64_t checkpointPos_ = 0;
  bool rewindable_ = true;
  // Set by a stream that overrides setCheckpoint().
  bool ownCheckpoint_ = false;

 private:
  void readBytesIntoSlow(void* dest, size_t length);
  const uint8_t* readItemsImpl(bool wait, void* buffer, size_t itemSize, size_t* nItems);
};

}  // namespace rdr

#endif  // RDR_INSTREAM_H

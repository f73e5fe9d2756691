// rdr::OutStream: the byte output stream through which the engine writes
// protocol messages, handshake data and text.
//
// A stream exposes a writable window, [cursor, end), that writers fill in
// place. When a write needs more room than the window holds, the subclass's
// overrun() makes room by handing bytes on, growing its buffer, or both.
// Lengths are 64-bit: a long session passes 2^31 bytes.
//
// Subclassing contract:
//   - overrun(itemSize, nItems) is called when fewer than itemSize bytes fit;
//     it makes room for at least one item and returns how many of the nItems
//     now fit (>= 1), or throws when it cannot.
//   - length() counts every byte written so far, handed on or not.
//   - space() is how many bytes can be written before the stream must grow
//     or hand bytes on.
//   - flush() hands buffered bytes on; the base does nothing.
// Layered streams (framed, hexadecimal, sealing) write into another stream's
// window through cursor(), end() and advanceTo(), calling its overrun() when
// it is too small.
//
// A stream belongs to one thread; nothing is locked.
#ifndef RDR_OUTSTREAM_H
#define RDR_OUTSTREAM_H

#include <cstddef>
#include <cstdint>

#include "rdr/Exceptions.h"

namespace rdr {

class OutStream {
 public:
  OutStream() = default;
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  virtual ~OutStream() {}

  // Writes `length` bytes, calling overrun as often as needed.
  virtual void writeBytes(const void* data, size_t length);
  // Total bytes written so far.
  virtual int64_t length() const = 0;
  // Hands on buffered bytes.
  virtual void flush() {}
  // Bytes that fit before the stream must grow or hand bytes on.
  virtual size_t space() const = 0;
  // Makes room for at least one item of itemSize bytes; returns how many of
  // the nItems fit now (see the contract above).
  virtual size_t overrun(size_t itemSize, size_t nItems) = 0;

  // Big-endian fixed-width writes: one bounds test on the fast path.
  void writeU8(uint8_t v) {
    if (__builtin_expect(cursor_ >= end_, 0)) overrun(1, 1);
    *cursor_++ = v;
  }
  void writeU16(uint16_t v) {
    if (__builtin_expect(avail() < 2, 0)) overrun(2, 1);
    cursor_[0] = static_cast<uint8_t>(v >> 8);
    cursor_[1] = static_cast<uint8_t>(v);
    cursor_ += 2;
  }
  void writeU32(uint32_t v) {
    if (__builtin_expect(avail() < 4, 0)) overrun(4, 1);
    cursor_[0] = static_cast<uint8_t>(v >> 24);
    cursor_[1] = static_cast<uint8_t>(v >> 16);
    cursor_[2] = static_cast<uint8_t>(v >> 8);
    cursor_[3] = static_cast<uint8_t>(v);
    cursor_ += 4;
  }
  void writeS8(int8_t v) { writeU8(static_cast<uint8_t>(v)); }
  void writeS16(int16_t v) { writeU16(static_cast<uint16_t>(v)); }
  void writeS32(int32_t v) { writeU32(static_cast<uint32_t>(v)); }

  // The window. Pointers are valid until the next write or overrun.
  uint8_t* cursor() const { return cursor_; }
  uint8_t* end() const { return end_; }
  size_t avail() const { return static_cast<size_t>(end_ - cursor_); }

  // Marks the window up to `p`, which must lie in [cursor, end] (fatal
  // check), as written. Used by streams layered on this one.
  void advanceTo(uint8_t* p);

 protected:
  uint8_t* cursor_ = nullptr;
  uint8_t* end_ = nullptr;
};

}  // namespace rdr

#endif  // RDR_OUTSTREAM_H

// rdr::BufferedOutStream: an output stream that buffers what is written and
// hands it to a subclass's writeBuffer (the hexadecimal and null streams).
//
// When the window is full, overrun first hands on what the subclass takes
// without waiting, then grows the buffer (doubling, up to kMaxBufSize) and
// moves unsent bytes to the front. At the cap it stops growing and does a
// waiting flush; when even that takes nothing it throws OutStreamFull, so a
// subclass that never takes bytes cannot make a writer loop forever.
// The destructor does not flush: unsent bytes are dropped. A stream that
// carries key material is marked with setWipe(true): buffers are zeroed
// before they are let go (on growth and destruction).
//
// Subclassing contract: writeBuffer(data, length, wait) takes up to length
// bytes from data (copying them or handing them on) and returns how many it
// took; 0 means none can be taken now (with wait set it should block until
// it can take some). It may throw. It never moves the stream's cursor, end
// or sentUpTo.
//
// Owned by one thread; nothing is locked.
#ifndef RDR_BUFFEREDOUTSTREAM_H
#define RDR_BUFFEREDOUTSTREAM_H

#include "rdr/OutStream.h"

namespace rdr {

class BufferedOutStream : public OutStream {
 public:
  static constexpr size_t kDefaultBufSize = 16384;
  static constexpr size_t kMaxBufSize = 4194304;

  // A bufSize of 0 means kDefaultBufSize.
  explicit BufferedOutStream(size_t bufSize = 0);
  ~BufferedOutStream() override;

  int64_t length() const override { return offset_ + (cursor_ - start_); }
  // Hands on everything buffered, waiting unless the stream is non-blocking.
  void flush() override { flushBuffer(!nonBlocking_); }
  size_t space() const override {
    return static_cast<size_t>((end_ - cursor_) + (sentUpTo_ - start_));
  }
  size_t overrun(size_t itemSize, size_t nItems) override;

  // Hands on the unsent bytes; true when all were taken, false when
  // writeBuffer took nothing (the rest stays buffered).
  bool writeBuffered(bool wait);
  // writeBuffered, then empties the buffer when everything was taken.
  bool flushBuffer(bool wait);

  size_t bufSize() const { return bufSize_; }
  // Zero buffers before letting go of them.
  void setWipe(bool on) { wipe_ = on; }
  // Bytes written but not yet handed on.
  size_t unsent() const { return static_cast<size_t>(cursor_ - sentUpTo_); }

 protected:
  // Takes up to length bytes; see the contract above.
  virtual size_t writeBuffer(const uint8_t* data, size_t length, bool wait) = 0;

  int64_t offset_ = 0;  // bytes handed on and dropped from the buffer so far

 private:
  // Moves the unsent bytes to the front of a buffer of newSize bytes.
  void compact(size_t newSize);

  size_t bufSize_;
  uint8_t* start_;
  uint8_t* sentUpTo_;  // start_ <= sentUpTo_ <= cursor_
  const bool nonBlocking_ = false;
  bool wipe_ = false;
};

}  // namespace rdr

#endif  // RDR_BUFFEREDOUTSTREAM_H

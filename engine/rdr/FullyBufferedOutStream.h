// rdr::FullyBufferedOutStream: keeps every unsent byte in a buffer that grows
// (doubling) up to a maximum, and hands them to a subclass's write() only
// when its owner calls writeBuffered(). The bearer's output stream and the
// extension message buffer derive from it.
//
// The buffer is never compacted: bytes stay until writeBuffered() has handed
// on everything, which empties it. An owner learns whether a send was partial
// from writeBuffered()'s result (or unsent()). length() counts every byte
// written, whether handed on or still buffered, and is unchanged by a
// partial send or by growth; reset() drops unsent bytes without counting them.
//
// Subclassing contract: write(data, length) takes up to length bytes from
// data (copying them or handing them on) and returns how many it took; 0 or
// less means none can be taken now. It may throw; it never moves the
// stream's cursor, end or sentUpTo.
//
// Owned by one thread; nothing is locked.
#ifndef RDR_FULLYBUFFEREDOUTSTREAM_H
#define RDR_FULLYBUFFEREDOUTSTREAM_H

#include "plat/Exception.h"
#include "rdr/OutStream.h"

namespace rdr {

class FullyBufferedOutStream : public OutStream {
 public:
  static constexpr size_t kDefaultBufSize = 16384;
  static constexpr size_t kDefaultMaxSize = 4194304;

  // Thrown when not even one item fits within the maximum size.
  class MaxBufferSizeReached : public plat::ExceptionFmt {
   public:
    explicit MaxBufferSizeReached(size_t maxSize)
        : plat::ExceptionFmt("Maximum buffer size %zu reached", maxSize) {}
  };

  // 0 means the default for either size; a maximum below the buffer size is
  // raised to it.
  explicit FullyBufferedOutStream(size_t bufSize = 0, size_t maxSize = 0);
  ~FullyBufferedOutStream() override;

  int64_t length() const override { return offset_ + (cursor_ - sentUpTo_); }
  size_t space() const override {
    return static_cast<size_t>((end_ - cursor_) + (sentUpTo_ - start_));
  }
  // Grows the buffer for all nItems, else for one; throws MaxBufferSizeReached
  // when not even one fits within the maximum.
  size_t overrun(size_t itemSize, size_t nItems) override;

  // Hands on as much as write() takes. Returns true when everything was
  // taken (the buffer is then empty), false when bytes remain.
  bool writeBuffered();
  // Empties the buffer, dropping unsent bytes without counting them.
  void reset() { cursor_ = sentUpTo_ = start_; }

  size_t unsent() const { return static_cast<size_t>(cursor_ - sentUpTo_); }
  const uint8_t* sentUpTo() const { return sentUpTo_; }
  size_t bufSize() const { return bufSize_; }
  size_t maxSize() const { return maxSize_; }

 protected:
  // Takes up to length bytes; see the contract above.
  virtual int64_t write(const uint8_t* data, size_t length) = 0;

 private:
  bool grow(size_t itemSize, size_t nItems);

  uint8_t* start_;
  uint8_t* sentUpTo_;  // first byte not yet handed on
  size_t bufSize_;
  const size_t maxSize_;
  int64_t offset_ = 0;  // bytes handed on so far
};

}  // namespace rdr

#endif  // RDR_FULLYBUFFEREDOUTSTREAM_H

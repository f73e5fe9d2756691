// rdr::MemOutStream: an output stream that keeps everything written in a
// growing memory buffer, read back through data() and length().
//
// The buffer doubles when it is too small (or grows to the size needed, when
// that is more), so a run of small writes costs amortised constant time.
// With a maximum size set, a write that would pass it throws OutStreamFull.
// A stream that carries key material is marked with setWipe(true): every
// buffer it lets go of (on growth, clear and destruction) is zeroed first.
// Owned by one thread; nothing is locked.
#ifndef RDR_MEMOUTSTREAM_H
#define RDR_MEMOUTSTREAM_H

#include "rdr/OutStream.h"

namespace rdr {

class MemOutStream : public OutStream {
 public:
  // maxSize 0 means no limit.
  explicit MemOutStream(size_t capacity = 1024, size_t maxSize = 0);
  ~MemOutStream() override;

  // Writes the block whole, growing the buffer at most once.
  void writeBytes(const void* data, size_t length) override;
  int64_t length() const override { return cursor_ - start_; }
  // Unbounded for writers' purposes.
  size_t space() const override { return 2147483647; }
  size_t overrun(size_t itemSize, size_t nItems) override;

  // The bytes written; valid until the next write.
  const uint8_t* data() const { return start_; }
  size_t capacity() const { return capacity_; }
  // Forgets what was written; keeps the buffer.
  void clear();
  // Zero buffers before letting go of them.
  void setWipe(bool on) { wipe_ = on; }

 private:
  uint8_t* start_;
  size_t capacity_;
  const size_t maxSize_;
  bool wipe_ = false;
};

}  // namespace rdr

#endif  // RDR_MEMOUTSTREAM_H

// rdr::ZlibInStream: inflates zlib-compressed data read from another input
// stream. The Zlib, ZRLE and JRLE decoders each keep one for a connection's
// whole life, so the inflate state (and its dictionary) runs on from one
// rectangle to the next; each rectangle attaches its compressed data with
// setUnderlying().
//
// Budget: the 3.x dialect gives each rectangle's compressed length as an
// unsigned 32-bit count from the wire; the stream feeds inflate at most that
// many bytes of the source, and never more than the source's window holds.
// The 4.x dialect reads to the end of the framed message instead and
// attaches with kNoLimit. No count, however large, means "no limit".
//
// Output is inflated straight into an owned buffer (default 16800 bytes, so
// a ZRLE tile of 16385 bytes fits after a checkpoint) and read in place.
// Compressed input is read in place from the source and committed (the
// source's setCheckpoint) after every inflate step: the compressed data is
// never read twice, while this stream's own output stays rewindable.
//
// The source is not owned. Owned by one thread; nothing is locked.
#ifndef RDR_ZLIBINSTREAM_H
#define RDR_ZLIBINSTREAM_H

#include <memory>

#include "rdr/InStream.h"

struct z_stream_s;

namespace rdr {

class ZlibInStream : public InStream {
 public:
  static constexpr size_t kDefaultBufSize = 16800;

  // Tag for setUnderlying: read compressed data until the source ends.
  struct NoLimit {};
  static constexpr NoLimit kNoLimit{};

  // A bufSize of 0 means kDefaultBufSize. Throws plat::Exception
  // "ZlibInStream: inflateInit failed".
  explicit ZlibInStream(size_t bufSize = 0);
  ~ZlibInStream() override;

  int64_t pos() const override { return offset_ + (cursor_ - start_); }

  // The next compressed data comes from `source`, at most `budget` bytes of
  // it. Output not yet read is dropped; the inflate state carries on. Sets
  // the source's checkpoint.
  void setUnderlying(InStream* source, uint32_t budget);
  void setUnderlying(InStream* source, NoLimit);

  // Drops the inflated window and runs one inflate step whose output is
  // dropped, to consume the rest of a rectangle's compressed data. Throws
  // BlockException when no compressed input is there yet.
  void reset();

  // Compressed bytes still allowed from the source (meaningless when
  // unlimited()).
  uint32_t bytesIn() const { return bytesIn_; }
  bool unlimited() const { return unlimited_; }
  // True while more compressed input may be read: unlimited, or budget left.
  bool hasBudget() const { return unlimited_ || bytesIn_ > 0; }
  size_t bufSize() const { return bufSize_; }

 protected:
  // Inflates until itemSize bytes (or as many as fit after the cursor) are
  // in the window; false when the compressed input runs short. Throws
  // plat::Exception when the budget is spent, the data is corrupt or has
  // ended, or no source is set.
  bool overrun(size_t itemSize) override;

 private:
  struct InflateEnd {
    void operator()(z_stream_s* zs) const;
  };

  void dropWindow();
  void attach(InStream* source);
  // Runs inflate without input when it may hold output the window had no
  // room for; true when that gave output.
  bool inflateHeld();
  bool decompress();

  InStream* source_ = nullptr;
  const size_t bufSize_;
  const std::unique_ptr<z_stream_s, InflateEnd> zs_;
  const std::unique_ptr<uint8_t[]> buffer_;
  uint8_t* const start_;
  int64_t offset_ = 0;  // output bytes dropped from the front of the buffer
  uint32_t bytesIn_ = 0;
  bool unlimited_ = false;
  // The last inflate step filled the window: more output may be held
  // inside inflate.
  bool outputHeld_ = false;
};

}  // namespace rdr

#endif  // RDR_ZLIBINSTREAM_H

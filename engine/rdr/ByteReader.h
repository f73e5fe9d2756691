// rdr::ByteReader: collects a field of known length from an input stream
// across several reading attempts, without ever waiting for input.
//
// The owner keeps the collector between attempts. On each attempt it calls
// init() (again, with the same length, on a resumed attempt) and then read();
// read() returns the whole field once it is complete, or null when input ran
// out. Every piece taken is committed with the stream's checkpoint, so a
// rewind of the stream never re-delivers it. After using a complete field the
// owner calls reset().
//
// A field wholly in the stream's buffer on the first read is returned in
// place, without copying, unless a copy is required. Otherwise it is
// collected in the caller's destination, or in a buffer the collector owns.
//
// Used only on the thread that reads its stream.
#ifndef RDR_BYTEREADER_H
#define RDR_BYTEREADER_H

#include <cstdint>

#include "rdr/InStream.h"

namespace rdr {

class ByteReader {
 public:
  // Longest field a collector accepts (256 MiB).
  static constexpr int64_t kMaxLength = int64_t(1) << 28;

  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ~ByteReader();

  // Starts a field of `length` bytes and sets the stream's checkpoint. Does
  // nothing when already collecting a field of that length (a resumed
  // attempt). Throws plat::Exception "ByteReader::init: bad len" when busy
  // with another length, and "ByteReader::init: length out of range" for a
  // negative length or one above kMaxLength, both before allocating.
  // `destination`, when given, must hold `length` bytes and outlive the field;
  // `copyRequired` always collects into it (or the owned buffer).
  void init(InStream& in, int64_t length, uint8_t* destination = nullptr,
            bool copyRequired = false);

  // The complete field, or null when the stream ran out first (the bytes so
  // far are kept). A pointer into the stream is valid until its next read.
  // Exceptions of the stream other than running dry pass through.
  const uint8_t* read(InStream& in);

  // Sets the stream's checkpoint, frees an owned buffer and goes idle.
  void reset(InStream& in);

  bool isBusy() const { return len_ != 0; }
  int64_t length() const { return len_; }
  int64_t collected() const { return pos_; }

 private:
  void freeOwned();

  uint8_t* buf_ = nullptr;  // owned when ownsBuf_
  int64_t pos_ = 0;         // bytes collected so far
  int64_t len_ = 0;         // bytes wanted; 0 when idle
  bool ownsBuf_ = false;
  bool forceCopy_ = false;
};

}  // namespace rdr

#endif  // RDR_BYTEREADER_H

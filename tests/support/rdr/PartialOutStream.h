// Output streams whose sink takes only part of what it is offered each time,
// standing in for a socket that accepts a few bytes per send.
//
// A TakeScript says how many bytes each offer takes: its amounts are used in
// turn and then repeated, and 0 takes nothing ("try again later"). Whatever
// is taken is appended to taken(), so a test compares taken() with the bytes
// it meant to send.
//
//   support::PartialOutStream out({3, 0, 1});   // takes 3, nothing, 1, 3, ...
//   out.writeU32(0x01020304);
//   out.writeBuffered();                         // hands on 01 02 03
//   out.drain();                                 // offers until all is taken
//   EXPECT_EQ(out.taken(), (support::Bytes{1, 2, 3, 4}));
#ifndef SUPPORT_RDR_PARTIALOUTSTREAM_H
#define SUPPORT_RDR_PARTIALOUTSTREAM_H

#include <cstdint>
#include <utility>
#include <vector>

#include "rdr/BufferedOutStream.h"
#include "rdr/FullyBufferedOutStream.h"

namespace support {

using Bytes = std::vector<uint8_t>;

class TakeScript {
 public:
  // An empty script takes everything offered.
  explicit TakeScript(std::vector<size_t> amounts) : amounts_(std::move(amounts)) {}

  // How much of `offered` the next offer takes.
  size_t next(size_t offered);
  int offers() const { return offers_; }

 private:
  const std::vector<size_t> amounts_;
  size_t index_ = 0;
  int offers_ = 0;
};

// A FullyBufferedOutStream (the bearer's kind): bytes leave only when the
// owner calls writeBuffered() or drain().
class PartialOutStream : public rdr::FullyBufferedOutStream {
 public:
  explicit PartialOutStream(std::vector<size_t> takes, size_t bufSize = 0, size_t maxSize = 0)
      : rdr::FullyBufferedOutStream(bufSize, maxSize), script_(std::move(takes)) {}

  // Offers the unsent bytes until all are taken; false when `maxRounds`
  // offers leave some (a script that never takes).
  bool drain(int maxRounds = 1 << 20);

  const Bytes& taken() const { return taken_; }
  int offers() const { return script_.offers(); }

 protected:
  int64_t write(const uint8_t* data, size_t length) override;

 private:
  TakeScript script_;
  Bytes taken_;
};

// A BufferedOutStream: bytes leave when its window fills and on flush(). A
// waiting offer takes at least one byte, as a blocking send would.
class PartialBufferedOutStream : public rdr::BufferedOutStream {
 public:
  explicit PartialBufferedOutStream(std::vector<size_t> takes, size_t bufSize = 0)
      : rdr::BufferedOutStream(bufSize), script_(std::move(takes)) {}

  const Bytes& taken() const { return taken_; }
  int offers() const { return script_.offers(); }

 protected:
  size_t writeBuffer(const uint8_t* data, size_t length, bool wait) override;

 private:
  TakeScript script_;
  Bytes taken_;
};

}  // namespace support

#endif  // SUPPORT_RDR_PARTIALOUTSTREAM_H

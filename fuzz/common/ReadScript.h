// fuzz::ReadScript: a reader whose reads the fuzzer chooses, run over any
// rdr::InStream, so a layered stream sees every mix of item sizes, waiting
// and non-waiting reads, skips, checkpoints and rewinds a protocol reader
// could make.
//
// The script is a string of operation bytes: the low four bits pick the
// operation, the high four bits its size parameter k (a size from a fixed
// table of 0 to 16384, or an item shape):
//   0 checkpoint   1 readU8    2 readU16      3 readU32
//   4 readBytes    5 readBytesInto            6 skip
//   7 readItems    8 readItemsWait            9 check(false)
//   10 readString  11 rewind   12 reposition forward
//   13-15 the target's own operation number (op - 13) * 16 + k
// Operations between two checkpoints form a unit: when the stream runs dry
// part-way (BlockException, or a non-waiting read that gets nothing), the
// stream is back at the checkpoint and the unit is run again from its start
// once more bytes have arrived, as a protocol reader does. A target
// operation that commits (a framed message's end, say) is a unit of its own.
//
// Every byte a read hands out is touched, so a pointer outside the stream's
// buffer shows under AddressSanitizer. Owned by one thread.
#ifndef FUZZ_COMMON_READSCRIPT_H
#define FUZZ_COMMON_READSCRIPT_H

#include <cstdint>
#include <functional>

#include "common/Arrivals.h"
#include "common/FuzzInput.h"
#include "rdr/InStream.h"

namespace fuzz {

class ReadScript {
 public:
  // Runs the target's operation `number` (0..47); returns false when it is
  // not one the stream can take now (nothing done).
  using TargetOp = std::function<bool(int number)>;
  // Whether target operation `number` commits what was read.
  using Commits = std::function<bool(int number)>;

  explicit ReadScript(Bytes ops) : ops_(std::move(ops)) {}

  // Target operations, and a call made before every read (a framed stream
  // starts its next message there).
  void setTargetOps(TargetOp op, Commits commits) {
    targetOp_ = std::move(op);
    commits_ = std::move(commits);
  }
  void setBeforeRead(std::function<void()> beforeRead) { beforeRead_ = std::move(beforeRead); }

  // Runs the script over `in`, letting bytes arrive through `arrivals`
  // whenever a unit runs dry. True when the whole script ran; false when
  // the data ended first. The stream's other exceptions pass through.
  bool run(rdr::InStream& in, Arrivals& arrivals);

  // Then reads everything left, a checkpoint before every read, until the
  // data ends (by exception, or false once nothing more can arrive).
  bool drain(rdr::InStream& in, Arrivals& arrivals);

  // drain() appends what it reads to *out from now on (null: stop).
  void record(Bytes* out) { record_ = out; }
  bool empty() const { return ops_.empty(); }

  // A value made from every byte read, so no read can be optimised away.
  uint32_t checksum() const { return sum_; }

  // Writes an operation for the seed generator.
  static uint8_t op(int kind, int k) { return static_cast<uint8_t>((k << 4) | kind); }

 private:
  // Runs the script from the current unit's start; false when the stream
  // ran dry (rewound to the unit's start).
  bool step(rdr::InStream& in);
  // Runs operation byte `b`; false when a non-waiting read got nothing.
  bool runOp(rdr::InStream& in, uint8_t b);
  void touch(const uint8_t* p, size_t n);

  const Bytes ops_;
  size_t unitStart_ = 0;
  TargetOp targetOp_;
  Commits commits_;
  std::function<void()> beforeRead_;
  uint32_t sum_ = 0;
  Bytes scratch_;
  Bytes* record_ = nullptr;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_READSCRIPT_H

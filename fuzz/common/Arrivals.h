// fuzz::Arrivals: hands a target's wire bytes to the parser under test in
// pieces whose sizes the fuzzer chooses, as a socket's reads would.
//
// The plan is one selector byte at the front of the input:
//   0          everything at once
//   1..127     pieces of that many bytes
//   128..255   pieces of 1 to (selector - 127) bytes, their sizes drawn
//              from a small generator seeded by one more byte
// Its low bit picks the stream, leaving the pieces as they are: odd, a
// copying stream (support::ScriptedInStream); even, a lending one
// (support::LentBlocksInStream) lending each piece in place as one block,
// as the bearer's stream lends its reads. Of the lending plans, those with
// bit 1 set use a small carry (64 bytes, so it grows), the others the
// usual size.
//
// Bytes may be added while the parser runs (an interactive peer answers
// what the client wrote); once close() says nothing more will come and all
// has been read, reads throw rdr::EndOfStream.
//
// Resumable parsing: run(step) calls step until it reports completion,
// letting one more piece arrive before each further attempt, exactly as a
// connection retries a parser when more bytes come. Owned by one thread.
#ifndef FUZZ_COMMON_ARRIVALS_H
#define FUZZ_COMMON_ARRIVALS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "common/FuzzInput.h"
#include "rdr/Exceptions.h"
#include "support/rdr/LentBlocksInStream.h"
#include "support/rdr/ScriptedInStream.h"

namespace fuzz {

class Arrivals {
 public:
  // Takes the plan from the front of `in`. bufSize: the copying stream's
  // buffer or the lending stream's carry (0: as the plan says).
  explicit Arrivals(FuzzInput& in, size_t bufSize = 0);

  // Writes a plan for the seed generator.
  static void writePlan(InputBuilder& out, uint8_t selector, uint8_t seed = 0);

  // Queues bytes to arrive after those queued before.
  void add(const Bytes& bytes);
  // No bytes will be added any more.
  void close() { closed_ = true; }

  rdr::InStream& stream() { return *stream_; }
  // Whether the pieces are lent in place (else copied).
  bool lends() const { return lent_ != nullptr; }

  // Lets the next piece arrive; once everything has arrived and close() was
  // called, marks the end of the data. False when nothing changed.
  bool more();

  // Bytes queued that have not arrived yet.
  size_t pending() const { return queue_.size(); }

  // Runs step() until it returns true, letting one more piece arrive before
  // every further attempt; rdr::BlockException counts as "not yet". Returns
  // false when step() is still incomplete after nothing more can arrive.
  template <class Step>
  bool run(Step step) {
    for (;;) {
      try {
        if (step()) return true;
      } catch (rdr::BlockException&) {
      }
      if (!more()) return false;
    }
  }

 private:
  size_t nextPieceSize();

  // One of the two, and stream_ pointing at it.
  std::unique_ptr<support::ScriptedInStream> copied_;
  std::unique_ptr<support::LentBlocksInStream> lent_;
  rdr::InStream* stream_;
  std::deque<uint8_t> queue_;
  uint8_t selector_;
  uint32_t state_;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_ARRIVALS_H

// fuzz::Arrivals: hands a target's wire bytes to the parser under test in
// pieces whose sizes the fuzzer chooses, as a socket's reads would, through
// a support::ScriptedInStream.
//
// The plan is one selector byte at the front of the input:
//   0          everything at once
//   1..127     pieces of that many bytes
//   128..255   pieces of 1 to (selector - 127) bytes, their sizes drawn
//              from a small generator seeded by one more byte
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

#include "common/FuzzInput.h"
#include "rdr/Exceptions.h"
#include "support/rdr/ScriptedInStream.h"

namespace fuzz {

class Arrivals {
 public:
  // Takes the plan from the front of `in`. bufSize 0: the stream's default.
  explicit Arrivals(FuzzInput& in, size_t bufSize = 0);

  // Writes a plan for the seed generator.
  static void writePlan(InputBuilder& out, uint8_t selector, uint8_t seed = 0);

  // Queues bytes to arrive after those queued before.
  void add(const Bytes& bytes);
  // No bytes will be added any more.
  void close() { closed_ = true; }

  rdr::InStream& stream() { return stream_; }
  support::ScriptedInStream& scripted() { return stream_; }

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

  support::ScriptedInStream stream_;
  std::deque<uint8_t> queue_;
  uint8_t selector_;
  uint32_t state_;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_ARRIVALS_H

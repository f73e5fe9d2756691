// support::ScriptedInStream: a buffered input stream whose bytes "arrive"
// when the test says so, standing in for a socket.
//
// Bytes handed to arrive() (or queued as a script of chunks and released one
// by one with arriveNext()) become readable; once they are all read the
// stream reports "nothing now" (fillBuffer returns 0, or throws
// BlockException when blockByThrowing is set), exactly as a socket with no
// pending data does. After endOfData() a read past the last byte throws
// rdr::EndOfStream instead.
//
//   support::ScriptedInStream in({{0x00, 0x01}, {0x02}});  // two chunks
//   in.arriveNext();          // 0x00 0x01 readable
//   in.readU16();             // 1
//   in.readU8();              // throws BlockException: 0x02 not here yet
//   in.arriveNext();          // now it is
//
// To run a parser over every way of splitting its input, see Splits.h.
#ifndef SUPPORT_RDR_SCRIPTEDINSTREAM_H
#define SUPPORT_RDR_SCRIPTEDINSTREAM_H

#include <cstdint>
#include <deque>
#include <vector>

#include "rdr/BufferedInStream.h"

namespace support {

using Bytes = std::vector<uint8_t>;

class ScriptedInStream : public rdr::BufferedInStream {
 public:
  // `script`: chunks released in order by arriveNext(); nothing has arrived
  // yet. bufSize 0 means the default 16800-byte buffer.
  explicit ScriptedInStream(std::vector<Bytes> script = {}, size_t bufSize = 0);

  // Makes `bytes` readable after everything that arrived before.
  void arrive(const Bytes& bytes);
  void arrive(const void* data, size_t length);
  // Releases the next chunk of the script; false when none is left.
  bool arriveNext();
  // Releases every chunk left in the script.
  void arriveAll();
  // Once everything that arrived is read, throw EndOfStream.
  void endOfData() { ended_ = true; }

  // Report "nothing now" by throwing BlockException instead of returning 0.
  void setBlockByThrowing(bool on) { blockByThrowing_ = on; }
  // At most `n` bytes per fillBuffer call (0: no limit), to trickle bytes
  // even within one arrival.
  void setMaxPerFill(size_t n) { maxPerFill_ = n; }
  // Make the stream not rewindable, as the random stream is.
  void setRewindable(bool on) { rewindable_ = on; }

  // Arrived bytes the stream has not yet taken into its buffer.
  size_t pending() const { return arrived_.size(); }
  // Script chunks not yet released.
  size_t chunksLeft() const { return script_.size(); }
  // Calls of fillBuffer so far, and how many of them delivered nothing.
  int fills() const { return fills_; }
  int emptyFills() const { return emptyFills_; }

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;

 private:
  std::deque<Bytes> script_;
  std::deque<uint8_t> arrived_;
  size_t maxPerFill_ = 0;
  bool ended_ = false;
  bool blockByThrowing_ = false;
  int fills_ = 0;
  int emptyFills_ = 0;
};

}  // namespace support

#endif  // SUPPORT_RDR_SCRIPTEDINSTREAM_H

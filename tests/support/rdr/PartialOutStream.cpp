/*
 * Implements the scripted sinks: each offer asks the stream's TakeScript how many bytes to take,
 * appends that prefix to taken_, and returns the count to the rdr base stream.
 */
#include "support/rdr/PartialOutStream.h"

#include <algorithm>

namespace support {

size_t TakeScript::next(size_t offered) {
  ++offers_;
  if (amounts_.empty()) return offered;
  // Amounts repeat by index modulo size, capped by the offer: {3, 0, 1} offered 10 bytes four
  // times takes 3, 0, 1, 3.
  size_t n = amounts_[index_++ % amounts_.size()];
  return std::min(n, offered);
}

bool PartialOutStream::drain(int maxRounds) {
  for (int i = 0; i < maxRounds; ++i)
    if (writeBuffered()) return true;
  return false;
}

int64_t PartialOutStream::write(const uint8_t* data, size_t length) {
  size_t n = script_.next(length);
  taken_.insert(taken_.end(), data, data + n);
  return static_cast<int64_t>(n);
}

size_t PartialBufferedOutStream::writeBuffer(const uint8_t* data, size_t length, bool wait) {
  size_t n = script_.next(length);
  // A waiting offer never takes zero of a non-empty offer, so even a script of {0} makes progress
  // one byte per blocking send.
  if (wait && n == 0 && length > 0) n = 1;
  taken_.insert(taken_.end(), data, data + n);
  return n;
}

}  // namespace support

/*
 * Holds bytes in arrived_ until the test releases them, either directly or chunk by chunk from the
 * script. fillBuffer then hands the base buffered stream up to maxLength of them, also capped by
 * maxPerFill_, and counts every call. An empty queue means "nothing now" unless the stream has
 * ended.
 */
#include "support/rdr/ScriptedInStream.h"

#include <algorithm>

namespace support {

ScriptedInStream::ScriptedInStream(std::vector<Bytes> script, size_t bufSize)
    : rdr::BufferedInStream(bufSize), script_(script.begin(), script.end()) {}

void ScriptedInStream::arrive(const Bytes& bytes) {
  arrived_.insert(arrived_.end(), bytes.begin(), bytes.end());
}

void ScriptedInStream::arrive(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  arrived_.insert(arrived_.end(), p, p + length);
}

bool ScriptedInStream::arriveNext() {
  if (script_.empty()) return false;
  arrive(script_.front());
  script_.pop_front();
  return true;
}

void ScriptedInStream::arriveAll() {
  while (arriveNext()) {
  }
}

size_t ScriptedInStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  ++fills_;
  size_t n = std::min(maxLength, arrived_.size());
  if (maxPerFill_) n = std::min(n, maxPerFill_);
  // Only a request for bytes that gets none counts as empty; maxLength 0 returns 0 quietly. End of
  // data wins over block-by-throwing.
  if (n == 0 && maxLength > 0) {
    ++emptyFills_;
    if (ended_) throw rdr::EndOfStream();
    if (blockByThrowing_) throw rdr::BlockException();
    return 0;
  }
  std::copy_n(arrived_.begin(), n, dest);
  // Only the copied bytes are removed; the rest wait for the next fill.
  arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

}  // namespace support

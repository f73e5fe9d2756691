#include "rdr/RandomStream.h"

#include "rdr/Random.h"

namespace rdr {

RandomStream::RandomStream() : BufferedInStream(kBufSize) {
  rewindable_ = false;
  // The bytes become nonces, session keys and seeds.
  setWipe(true);
}

size_t RandomStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  return impl::Random::instance().read(dest, maxLength);
}

}  // namespace rdr

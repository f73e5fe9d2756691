// rdr::RandomStream: an input stream of random bytes from the process-wide
// rdr::impl::Random, which must have been initialised. Its buffer is 8
// bytes and it is not rewindable, so a read of any length passes through
// in 8-byte refills and nothing is held back. The buffer is zeroed before
// it is freed: what it last held is part of a secret.
//
// Owned by the thread that made it.
#ifndef RDR_RANDOMSTREAM_H
#define RDR_RANDOMSTREAM_H

#include "rdr/BufferedInStream.h"

namespace rdr {

class RandomStream : public BufferedInStream {
 public:
  static constexpr size_t kBufSize = 8;

  RandomStream();

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;
};

}  // namespace rdr

#endif  // RDR_RANDOMSTREAM_H

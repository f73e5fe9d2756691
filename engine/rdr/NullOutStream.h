// rdr::NullOutStream: counts what is written and throws it away. length()
// counts every byte. Owned by one thread.
#ifndef RDR_NULLOUTSTREAM_H
#define RDR_NULLOUTSTREAM_H

#include "rdr/BufferedOutStream.h"

namespace rdr {

class NullOutStream : public BufferedOutStream {
 public:
  NullOutStream() : BufferedOutStream(1024) {}

  // Counts the bytes without storing them.
  void writeBytes(const void*, size_t length) override { offset_ += static_cast<int64_t>(length); }

 protected:
  size_t writeBuffer(const uint8_t*, size_t length, bool) override { return length; }
};

}  // namespace rdr

#endif  // RDR_NULLOUTSTREAM_H

// A bearer connection's offer of bytes: copies what fits into one pooled
// buffer, sends it and returns the count taken (0 for null data or size 0).
// Called on the viewer thread.
#ifndef NACL_IBYTEWRITER_H
#define NACL_IBYTEWRITER_H

#include <cstddef>

namespace nacl {

class IByteWriter {
 public:
  IByteWriter() {}
  virtual ~IByteWriter() {}

  virtual std::size_t writeBytes(const unsigned char* data, std::size_t size) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEWRITER_H

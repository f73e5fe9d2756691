// A bearer connection's request for bytes: up to `size` bytes arrive later
// through the connection's reader listener. Called on the viewer thread.
#ifndef NACL_IBYTEREADER_H
#define NACL_IBYTEREADER_H

#include <cstddef>

namespace nacl {

class IByteReader {
 public:
  IByteReader() {}
  virtual ~IByteReader() {}

  virtual void readBytes(std::size_t size) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEREADER_H

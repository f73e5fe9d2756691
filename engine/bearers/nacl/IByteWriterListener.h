// The bearer side's view of a write: told its size when it starts (viewer
// thread) and handed the buffer, its range the unsent rest, when it ends
// (main thread); 0 written means the connection closed or failed.
#ifndef NACL_IBYTEWRITERLISTENER_H
#define NACL_IBYTEWRITERLISTENER_H

#include <cstddef>

#include "common/IBuffer.h"

namespace nacl {

class IByteWriterListener {
 public:
  IByteWriterListener() {}
  virtual ~IByteWriterListener() {}

  virtual void onWriting(std::size_t size) = 0;
  virtual void onWritten(qov::IBuffer* buffer, std::size_t count) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEWRITERLISTENER_H

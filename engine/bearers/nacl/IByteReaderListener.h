// The bearer side's view of a read: told its size when it starts (viewer
// thread) and handed the buffer when it ends (main thread); a count of 0
// means the connection closed or failed, the buffer then possibly null.
#ifndef NACL_IBYTEREADERLISTENER_H
#define NACL_IBYTEREADERLISTENER_H

#include <cstddef>

#include "common/IBuffer.h"

namespace nacl {

class IByteReaderListener {
 public:
  IByteReaderListener() {}
  virtual ~IByteReaderListener() {}

  virtual void onReading(std::size_t size) = 0;
  virtual void onRead(qov::IBuffer* buffer, std::size_t count) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEREADERLISTENER_H

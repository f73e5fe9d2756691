// The main-thread halves of a bearer connection's read: the begin starts the
// socket read into the buffer, the end takes its completion. `size` is the
// size asked for.
#ifndef NACL_IBYTEREADERASYNCLISTENER_H
#define NACL_IBYTEREADERASYNCLISTENER_H

#include <cstddef>
#include <cstdint>

#include "common/IBuffer.h"
#include "common/RefPtr.h"

namespace nacl {

class IByteReaderAsyncListener {
 public:
  IByteReaderAsyncListener() {}
  virtual ~IByteReaderAsyncListener() {}

  virtual void onReadBytesBegin(std::int32_t result, const qov::RefPtr<qov::IBuffer>& buffer,
                                std::size_t size) = 0;
  virtual void onReadBytesEnd(std::int32_t result, std::size_t size) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEREADERASYNCLISTENER_H

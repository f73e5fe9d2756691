// The main-thread halves of a bearer connection's write: the begin starts the
// socket write from the buffer, the end takes its completion. `size` is the
// size handed in.
#ifndef NACL_IBYTEWRITERASYNCLISTENER_H
#define NACL_IBYTEWRITERASYNCLISTENER_H

#include <cstddef>
#include <cstdint>

#include "common/IBuffer.h"
#include "common/RefPtr.h"

namespace nacl {

class IByteWriterAsyncListener {
 public:
  IByteWriterAsyncListener() {}
  virtual ~IByteWriterAsyncListener() {}

  virtual void onWriteBytesBegin(std::int32_t result, const qov::RefPtr<qov::IBuffer>& buffer,
                                 std::size_t size) = 0;
  virtual void onWriteBytesEnd(std::int32_t result, std::size_t size) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEWRITERASYNCLISTENER_H

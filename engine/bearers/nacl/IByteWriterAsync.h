// A socket's asynchronous write from a pooled buffer. Main thread only.
#ifndef NACL_IBYTEWRITERASYNC_H
#define NACL_IBYTEWRITERASYNC_H

#include <cstdint>

#include "common/IBuffer.h"
#include "pp/CompletionCallback.h"

namespace nacl {

class IByteWriterAsync {
 public:
  IByteWriterAsync() {}
  virtual ~IByteWriterAsync() {}

  // Starts sending `buffer`'s range; the socket takes a reference of its
  // own. The browser's result, or -2 when the socket refuses.
  virtual std::int32_t writeBytesAsyncBegin(qov::IBuffer* buffer,
                                            const pp::CompletionCallback& callback) = 0;
  // Takes the write's result (never pending) and hands the buffer back, its
  // range the bytes not yet sent, with a reference the caller adopts; or
  // null.
  virtual qov::IBuffer* writeBytesAsyncEnd(std::int32_t result) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEWRITERASYNC_H

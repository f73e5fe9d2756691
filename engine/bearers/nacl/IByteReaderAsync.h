// A socket's asynchronous read into a pooled buffer. Main thread only.
#ifndef NACL_IBYTEREADERASYNC_H
#define NACL_IBYTEREADERASYNC_H

#include <cstdint>

#include "common/IBuffer.h"
#include "pp/CompletionCallback.h"

namespace nacl {

class IByteReaderAsync {
 public:
  IByteReaderAsync() {}
  virtual ~IByteReaderAsync() {}

  // Starts receiving into `buffer`'s range; the socket takes a reference of
  // its own. The browser's result, or -2 when the socket refuses.
  virtual std::int32_t readBytesAsyncBegin(qov::IBuffer* buffer,
                                           const pp::CompletionCallback& callback) = 0;
  // Takes the read's result (never pending) and hands the buffer back, its
  // range the bytes received, with a reference the caller adopts; or null.
  virtual qov::IBuffer* readBytesAsyncEnd(std::int32_t result) = 0;
};

}  // namespace nacl

#endif  // NACL_IBYTEREADERASYNC_H

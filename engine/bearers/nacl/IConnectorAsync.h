// A socket's asynchronous connect against the browser. Main thread only.
#ifndef NACL_ICONNECTORASYNC_H
#define NACL_ICONNECTORASYNC_H

#include <cstdint>

#include "bearers/nacl/SocketAddress.h"
#include "pp/CompletionCallback.h"

namespace nacl {

class IConnectorAsync {
 public:
  IConnectorAsync() {}
  virtual ~IConnectorAsync() {}

  // Starts connecting to `address`; the browser's result, or -2 when the
  // socket refuses. When the result is not pending the browser never runs
  // `callback` (it carries the optional flag) and the caller ends the connect
  // itself.
  virtual std::int32_t connectAsyncBegin(const SocketAddress& address,
                                         const pp::CompletionCallback& callback) = 0;
  // Takes the connect's result (never pending); the connection state after.
  virtual std::int32_t connectAsyncEnd(std::int32_t result) = 0;
};

}  // namespace nacl

#endif  // NACL_ICONNECTORASYNC_H

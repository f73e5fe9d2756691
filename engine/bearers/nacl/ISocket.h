// What a browser socket offers: asynchronous connect, read and write, an
// immediate disconnect, its handle and states. Main thread only; the
// reference count is not thread-safe.
#ifndef NACL_ISOCKET_H
#define NACL_ISOCKET_H

#include <cstdint>

#include "bearers/nacl/IByteReaderAsync.h"
#include "bearers/nacl/IByteWriterAsync.h"
#include "bearers/nacl/IConnectorAsync.h"
#include "bearers/nacl/IDisconnector.h"
#include "common/IRefCounted.h"

namespace nacl {

class ISocket : public IConnectorAsync,
                public IDisconnector,
                public IByteReaderAsync,
                public IByteWriterAsync,
                public qov::IRefCounted {
 public:
  ISocket() {}
  ~ISocket() override {}

  // The positive browser resource handle; 0 names none.
  virtual std::int32_t getSocketId() = 0;
  // A nacl::ConnectionState.
  virtual std::int32_t getConnectionState() = 0;
  // 0 idle, 1 a read in flight.
  virtual std::int32_t getReadState() = 0;
  // 0 idle, 1 a write in flight.
  virtual std::int32_t getWriteState() = 0;
};

}  // namespace nacl

#endif  // NACL_ISOCKET_H

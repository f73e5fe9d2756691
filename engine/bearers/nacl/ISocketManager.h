// A plug-in instance's registry of browser sockets by handle. Main thread
// only.
#ifndef NACL_ISOCKETMANAGER_H
#define NACL_ISOCKETMANAGER_H

#include <cstdint>

namespace nacl {

class ISocket;

class ISocketManager {
 public:
  ISocketManager() {}
  virtual ~ISocketManager() {}

  // The handle of a new socket of `kind`, or 0 when none was made.
  virtual std::int32_t createSocket(std::int32_t kind) = 0;
  // 0 when the socket was removed, -1 otherwise.
  virtual std::int32_t destroySocket(std::int32_t handle) = 0;
  // The socket with a reference for the caller, who releases it; or null.
  virtual ISocket* findSocket(std::int32_t handle) = 0;
};

}  // namespace nacl

#endif  // NACL_ISOCKETMANAGER_H

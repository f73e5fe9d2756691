// Finds a socket by handle for a bearer connection. Main thread only.
#ifndef NACL_ISOCKETPROVIDER_H
#define NACL_ISOCKETPROVIDER_H

#include <cstdint>

namespace nacl {

class ISocket;

class ISocketProvider {
 public:
  ISocketProvider() {}
  virtual ~ISocketProvider() {}

  // The socket with a reference for the caller, who releases it; or null.
  virtual ISocket* findSocket(std::int32_t handle) = 0;
};

}  // namespace nacl

#endif  // NACL_ISOCKETPROVIDER_H

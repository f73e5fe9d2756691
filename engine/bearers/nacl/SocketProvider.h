// A bearer connection's way to its plug-in instance's socket manager, known
// only by the instance's browser handle. Every call looks the live instance
// up afresh through the plug-in module, so once the instance has gone the
// provider answers 0 and null; it keeps no reference to the manager or to
// any socket.
//
// Main thread only.
#ifndef NACL_SOCKETPROVIDER_H
#define NACL_SOCKETPROVIDER_H

#include <cstdint>

#include "bearers/nacl/ISocket.h"
#include "bearers/nacl/ISocketManager.h"
#include "bearers/nacl/ISocketProvider.h"
#include "common/Uncopyable.h"
#include "pp/Types.h"

namespace nacl {

class SocketProvider : public ISocketProvider, public qov::Uncopyable {
 public:
  explicit SocketProvider(PP_Instance instance);

  // The manager of the live instance, or null: no module, no instance of
  // that handle, or an instance that offers no socket manager.
  ISocketManager* getSocketManager();
  // The handle of a new TCP socket, or 0 when no manager is reachable.
  std::int32_t createSocket();
  // As the manager's findSocket (a reference for the caller), or null; null
  // for handle 0 without a look-up.
  ISocket* findSocket(std::int32_t handle) override;

 private:
  const PP_Instance instance_;
};

}  // namespace nacl

#endif  // NACL_SOCKETPROVIDER_H

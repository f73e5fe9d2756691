// A plug-in instance's registry of browser sockets by handle. It creates TCP
// sockets on request, hands out references by handle, and forgets a socket
// when that socket reports Disconnected (it is every socket's listener).
//
// The manager owns one reference on each socket it keeps, in ascending order
// of handle; a socket still referenced elsewhere outlives its removal. Made,
// used and destroyed on the browser's main thread only; no locks.
#ifndef NACL_SOCKETMANAGER_H
#define NACL_SOCKETMANAGER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bearers/nacl/ISocket.h"
#include "bearers/nacl/ISocketListener.h"
#include "bearers/nacl/ISocketManager.h"
#include "common/RefPtr.h"
#include "common/Uncopyable.h"
#include "pp/InstanceHandle.h"

namespace nacl {

class SocketManager : public ISocketManager, public ISocketListener, public qov::Uncopyable {
 public:
  explicit SocketManager(const pp::InstanceHandle& instance);
  // Releases every socket reference held; disconnects nothing.
  ~SocketManager() override;

  // The handle of a new TCP socket (kind 1). 0 for any other kind, when the
  // browser offers no TCP socket interface, or when it made no resource for
  // the socket (that socket is released at once, never kept unreachable).
  std::int32_t createSocket(std::int32_t kind) override;
  // Removes the socket of `handle` when it is Disconnected or, failing that,
  // NotConnected: 0. -1 for handle 0, an unknown handle, or a socket that is
  // Connecting or Connected (never removed).
  std::int32_t destroySocket(std::int32_t handle) override;
  // The socket with a reference added for the caller, or null (always for 0).
  ISocket* findSocket(std::int32_t handle) override;

  // The number of sockets kept.
  std::size_t getSocketCount() const { return sockets_.size(); }

  // Disconnected removes the socket. Handle 0 or a state outside 0 to 3 is a
  // failed check.
  void onConnectionStateChange(std::int32_t handle, std::int32_t state) override;

 private:
  // Takes out the sockets with both `handle` and `state`, releasing the
  // manager's reference to each; true when any went.
  bool removeSockets(std::int32_t handle, std::int32_t state);
  void sortSockets();

  // The comparisons on socket references; an empty one is a failed check.
  static bool hasHandle(const qov::RefPtr<ISocket>& socket, std::int32_t handle);
  static bool hasHandleAndState(const qov::RefPtr<ISocket>& socket, std::int32_t handle,
                                std::int32_t state);
  static bool handleLess(const qov::RefPtr<ISocket>& a, const qov::RefPtr<ISocket>& b);

  const pp::InstanceHandle instance_;
  std::vector<qov::RefPtr<ISocket>> sockets_;  // ascending handles, none empty
};

}  // namespace nacl

#endif  // NACL_SOCKETMANAGER_H

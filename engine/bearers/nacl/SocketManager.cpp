/*
 * Keeps one plug-in instance's browser sockets in a vector sorted by handle, holding one reference
 * on each. createSocket adds a TCP socket and re-sorts. findSocket hands out an extra reference.
 * destroySocket, and a socket's own Disconnected notice, drop a socket only when it is
 * Disconnected or NotConnected, by rebuilding the vector without it.
 */
#include "bearers/nacl/SocketManager.h"

#include <algorithm>
#include <utility>

#include "bearers/nacl/ConnectionState.h"
#include "bearers/nacl/SocketParams.h"
#include "bearers/nacl/TcpSocket.h"
#include "common/AssertionFailureException.h"

namespace nacl {

SocketManager::SocketManager(const pp::InstanceHandle& instance) : instance_(instance) {}

SocketManager::~SocketManager() {
  sockets_.clear();
}

std::int32_t SocketManager::createSocket(std::int32_t kind) {
  if (kind != SocketTypeTcp) return 0;
  qov::RefPtr<ISocket> socket(TcpSocket::create(instance_, this));
  if (!socket) return 0;
  const std::int32_t handle = socket->getSocketId();
  // Handle 0 means the socket has no browser resource; `socket` releases it on return rather than
  // keeping an entry that no handle can reach.
  if (handle == 0) return 0;
  sockets_.push_back(std::move(socket));
  sortSockets();
  return handle;
}

std::int32_t SocketManager::destroySocket(std::int32_t handle) {
  if (handle == 0) return -1;
  // Held to the end: removal must not delete the socket under a caller that
  // reached here from inside one of its operations.
  const qov::RefPtr<ISocket> held(findSocket(handle));
  if (!held) return -1;
  // Disconnected is tried first, then NotConnected. For example, handle 7 while Connected matches
  // neither, so the result is -1 and every socket stays.
  bool removed = removeSockets(handle, Disconnected);
  if (!removed) removed = removeSockets(handle, NotConnected);
  return removed ? 0 : -1;
}

ISocket* SocketManager::findSocket(std::int32_t handle) {
  if (handle == 0) return nullptr;
  for (const qov::RefPtr<ISocket>& socket : sockets_) {
    if (hasHandle(socket, handle)) {
      // The caller adopts this added reference, and the manager's own reference stays in the
      // vector.
      socket->addRef();
      return socket.get();
    }
  }
  return nullptr;
}

void SocketManager::onConnectionStateChange(std::int32_t handle, std::int32_t state) {
  QOV_CHECK(handle != 0);
  QOV_CHECK(isValidConnectionState(state));
  // Only Disconnected removes a socket; every other valid state leaves it kept.
  if (state == Disconnected) destroySocket(handle);
}

bool SocketManager::removeSockets(std::int32_t handle, std::int32_t state) {
  std::vector<qov::RefPtr<ISocket>> removed;
  std::vector<qov::RefPtr<ISocket>> kept;
  kept.reserve(sockets_.size());
  // Each entry is moved into one of the two lists, so the vector is rebuilt even when nothing
  // matches.
  for (qov::RefPtr<ISocket>& socket : sockets_) {
    (hasHandleAndState(socket, handle, state) ? removed : kept).push_back(std::move(socket));
  }
  // After the swap, `kept` holds only the moved-from empty entries of the old vector.
  sockets_.swap(kept);
  sortSockets();
  return !removed.empty();  // `removed` releases the manager's references here
}

void SocketManager::sortSockets() {
  std::stable_sort(sockets_.begin(), sockets_.end(), handleLess);
}

bool SocketManager::hasHandle(const qov::RefPtr<ISocket>& socket, std::int32_t handle) {
  QOV_CHECK(socket);
  return socket->getSocketId() == handle;
}

bool SocketManager::hasHandleAndState(const qov::RefPtr<ISocket>& socket, std::int32_t handle,
                                      std::int32_t state) {
  QOV_CHECK(socket);
  return socket->getSocketId() == handle && socket->getConnectionState() == state;
}

bool SocketManager::handleLess(const qov::RefPtr<ISocket>& a, const qov::RefPtr<ISocket>& b) {
  QOV_CHECK(a);
  QOV_CHECK(b);
  return a->getSocketId() < b->getSocketId();
}

}  // namespace nacl

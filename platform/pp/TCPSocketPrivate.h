// One TCP connection through the browser's private socket interface: connect
// to a host and port, read, write, disconnect, each ending through a
// completion callback on the main thread.
//
// The stand-in runs over POSIX sockets (PosixTcpSocketBackend) and the main
// loop behind the module's core. Every socket call and every completion
// happens on that loop's thread, so no byte lands in or leaves a caller's
// buffer once Disconnect or the destructor has returned. Names are looked up
// on a helper thread that nobody waits for.
//
// Results: an operation returns PP_OK_COMPLETIONPENDING and its callback runs
// later, once, on the main thread (never inside the call). It is refused at
// once, its callback never running, with PP_ERROR_INPROGRESS (one of its kind
// pending), PP_ERROR_FAILED (connect: already connected or disconnected;
// read, write: not connected), PP_ERROR_BADARGUMENT (a host that is empty,
// over 253 bytes or holds a control byte; a null buffer or a count below 1),
// PP_ERROR_BLOCKS_MAIN_THREAD (a callback without a function) or
// PP_ERROR_BADRESOURCE (no resource was made). A backend may answer at once
// instead: an optional callback then never runs and the result is returned;
// any other callback is run later with it.
//
// Completions: connect gives 0 or PP_ERROR_NAME_NOT_RESOLVED,
// PP_ERROR_NETWORK_UNREACHABLE, PP_ERROR_HOST_UNREACHABLE,
// PP_ERROR_CONNECTION_TIMEDOUT, PP_ERROR_CONNECTION_REFUSED (the last
// address's failure when several were tried); a failed connect may be begun
// again. Read gives 1..n bytes, 0 at the end of the stream; write gives 1..n
// bytes sent (partial writes happen); both may give PP_ERROR_CONNECTION_RESET,
// PP_ERROR_CONNECTION_CLOSED or PP_ERROR_FAILED. Disconnect and destruction
// close the connection and post PP_ERROR_ABORTED to every pending callback,
// once. Sends never raise SIGPIPE.
//
// Thread rule: construction, the operations and destruction on the main
// thread; elsewhere they throw std::logic_error (destruction aborts the
// process). IsAvailable, pp_resource and the test hooks are safe anywhere.
// A socket must not outlive its module's loop.
#ifndef PP_TCPSOCKETPRIVATE_H
#define PP_TCPSOCKETPRIVATE_H

#include <cstdint>
#include <memory>

#include "pp/CompletionCallback.h"
#include "pp/InstanceHandle.h"
#include "pp/TcpSocketBackend.h"
#include "pp/Types.h"

namespace pp {

class TCPSocketPrivate {
 public:
  // The longest host name accepted.
  static constexpr std::size_t kMaxHostLength = 253;

  // True when the browser offers the interface: a module with a core exists
  // and the interface has not been withdrawn for a test.
  static bool IsAvailable();

  // A socket for `instance`. Without the interface it has no resource
  // (pp_resource() 0) and refuses every operation with PP_ERROR_BADRESOURCE.
  explicit TCPSocketPrivate(const InstanceHandle& instance);
  ~TCPSocketPrivate();

  TCPSocketPrivate(const TCPSocketPrivate&) = delete;
  TCPSocketPrivate& operator=(const TCPSocketPrivate&) = delete;

  // A positive handle never given to another socket of this process, or 0.
  PP_Resource pp_resource() const { return resource_; }

  std::int32_t Connect(const char* host, std::uint16_t port, const CompletionCallback& callback);
  // Receives 1..bytes_to_read bytes into `buffer`, which stays the caller's
  // until the callback runs.
  std::int32_t Read(char* buffer, std::int32_t bytes_to_read, const CompletionCallback& callback);
  // Sends 1..bytes_to_write bytes from `buffer`, which stays the caller's
  // until the callback runs.
  std::int32_t Write(const char* buffer, std::int32_t bytes_to_write,
                     const CompletionCallback& callback);
  // Closes the connection in any state and aborts what is pending. Later
  // operations are refused with PP_ERROR_FAILED.
  void Disconnect();

  // The browser's side, on the main thread: disconnects every socket that
  // `instance` made, as a browser closes an instance's connections when the
  // instance goes, whatever its own teardown is waiting for.
  static void DisconnectAllOf(PP_Instance instance);

  // Test hooks; each holds until changed back.
  // false withdraws the interface: IsAvailable is false and new sockets get
  // no resource.
  static void setAvailableForTesting(bool available);
  // true makes new sockets get resource 0 although the interface exists.
  static void setNoResourceForTesting(bool noResource);
  // Makes the backend of every socket created from now on; an empty factory
  // restores the POSIX backend.
  static void setBackendFactoryForTesting(TcpSocketBackendFactory factory);

 private:
  struct State;

  void requireMainThread(const char* function) const;

  PP_Resource resource_;
  const PP_Instance instance_;
  std::shared_ptr<State> state_;  // null without a resource
};

}  // namespace pp

#endif  // PP_TCPSOCKETPRIVATE_H

// The transport beneath one pp::TCPSocketPrivate: the part that really
// connects, reads and writes. The socket keeps the interface's rules (states,
// refusals, aborting, callbacks); a backend only moves bytes.
//
// The stand-in's own backend works over POSIX sockets; tests put a scripted
// one in its place (TCPSocketPrivate::setBackendFactoryForTesting). A backend
// is made, called and destroyed on the main thread only.
#ifndef PP_TCPSOCKETBACKEND_H
#define PP_TCPSOCKETBACKEND_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pp {

class MainLoop;

class TcpSocketBackend {
 public:
  // Takes an operation's result on the main thread.
  using Done = std::function<void(std::int32_t result)>;

  virtual ~TcpSocketBackend() = default;

  // Each operation either returns PP_OK_COMPLETIONPENDING and later calls
  // `done` once on the main thread, never before it has returned; or returns
  // its result at once and never calls `done`. The socket has checked the
  // arguments and its state: at most one operation of each kind is in
  // flight, reads and writes only after a successful connect.
  //
  // connect: 0 or a negative code. read: 1..bytes received into `buffer`, 0
  // at the end of the stream, or a negative code. write: 1..bytes sent from
  // `buffer`, or a negative code. The buffers stay the caller's until `done`.
  virtual std::int32_t connect(const std::string& host, std::uint16_t port, Done done) = 0;
  virtual std::int32_t read(char* buffer, std::int32_t bytes, Done done) = 0;
  virtual std::int32_t write(const char* buffer, std::int32_t bytes, Done done) = 0;

  // Ends the connection and drops every operation in flight; called once,
  // last. From its return on no byte moves into or out of a caller's buffer;
  // a `done` still called afterwards is ignored by the socket.
  virtual void close() = 0;
};

// Makes the backend of a new socket whose main thread runs `loop`.
using TcpSocketBackendFactory = std::function<std::unique_ptr<TcpSocketBackend>(MainLoop& loop)>;

}  // namespace pp

#endif  // PP_TCPSOCKETBACKEND_H

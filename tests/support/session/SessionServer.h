// support::SessionServer: what a whole-session test needs of the RFB test
// server at the far end, whatever carries the bytes (PipeServer over the
// PIPE bearer, TcpServer over loopback TCP): the command string that
// reaches it, the end of its body and the session it ran.
#ifndef SUPPORT_SESSION_SESSIONSERVER_H
#define SUPPORT_SESSION_SESSIONSERVER_H

#include <chrono>
#include <functional>
#include <string>

#include "rfbserver/ServerSession4.h"

namespace support {

class SessionServer {
 public:
  // What the server does with one connection.
  using Body = std::function<void(rfbserver::ServerSession4&)>;

  // Runs the handshake; when it is Ready, the script, then reads until the
  // client goes.
  static Body handshakeThen(rfbserver::Script4 script = {});

  virtual ~SessionServer() {}
  virtual std::string commandString() const = 0;
  // Waits for the body to return; false on time-out.
  virtual bool join(std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
  // The session of the (first) connection; read its state only after
  // join() answered true.
  virtual rfbserver::ServerSession4& session() = 0;
  // What the body threw ("" for nothing).
  virtual std::string error() const = 0;
};

}  // namespace support

#endif  // SUPPORT_SESSION_SESSIONSERVER_H

// support::TcpServer: the RFB test server on a loopback TCP port
// (rfbserver::Listener), serving its first connection (or, with several
// bodies, its successive connections) with a body on the listener's thread
// for it. With a BrowserLoop the engine reaches it through
// the NACL_TCP bearer, as the module does.
//
// The destructor stops the listener (closing the connection) and joins.
#ifndef SUPPORT_SESSION_TCPSERVER_H
#define SUPPORT_SESSION_TCPSERVER_H

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rfbserver/Listener.h"
#include "support/session/SessionServer.h"

namespace support {

class TcpServer : public SessionServer {
 public:
  TcpServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body);
  // Serves successive connections, the n-th with bodies[n]; each later one
  // starts once the one before has been served.
  TcpServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
            std::vector<Body> bodies);
  ~TcpServer() override;

  int port() const { return listener_.port(); }
  // NACL_TCP to 127.0.0.1 and this port.
  std::string commandString() const override;

 private:
  class Socket;

  void accept(int fd);

  rfbserver::Listener listener_;
  // One per connection so far; an old session's socket outlives it.
  std::vector<std::unique_ptr<Socket>> sockets_;  // guarded by mutex_
  std::mutex mutex_;  // held while a connection is served
  size_t accepted_ = 0;  // guarded by mutex_
  std::thread thread_;
};

// The NACL_TCP command string for `host` and `port`.
std::string naclTcpCommandString(const std::string& host, int port);

}  // namespace support

#endif  // SUPPORT_SESSION_TCPSERVER_H

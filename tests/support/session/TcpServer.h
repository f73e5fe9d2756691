// support::TcpServer: the RFB test server on a loopback TCP port
// (rfbserver::Listener), serving its first connection with a body on the
// listener's thread for it. With a BrowserLoop the engine reaches it through
// the NACL_TCP bearer, as the module does.
//
// The destructor stops the listener (closing the connection) and joins.
#ifndef SUPPORT_SESSION_TCPSERVER_H
#define SUPPORT_SESSION_TCPSERVER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rfbserver/Listener.h"
#include "support/session/SessionServer.h"

namespace support {

class TcpServer : public SessionServer {
 public:
  TcpServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body);
  ~TcpServer() override;

  int port() const { return listener_.port(); }
  // NACL_TCP to 127.0.0.1 and this port.
  std::string commandString() const override;
  bool join(std::chrono::milliseconds timeout = std::chrono::seconds(10)) override;
  rfbserver::ServerSession4& session() override { return *session_; }
  std::string error() const override;

 private:
  void serve(int fd);

  const rfbserver::ServerConfig config_;
  const rfbserver::Dialect4Config dialect_;
  const Body body_;
  rfbserver::Listener listener_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool started_ = false;  // guarded by mutex_
  bool done_ = false;     // guarded by mutex_
  std::string error_;     // guarded by mutex_
  std::unique_ptr<rfbserver::ServerSession4> session_;
  std::thread thread_;
};

// The NACL_TCP command string for `host` and `port`.
std::string naclTcpCommandString(const std::string& host, int port);

}  // namespace support

#endif  // SUPPORT_SESSION_TCPSERVER_H

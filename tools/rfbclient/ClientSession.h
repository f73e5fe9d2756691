// rfbclient::ClientSession: one run of rfb-client against a server: the TCP
// connection, its streams and the protocol connection, driven until the
// asked-for updates are in or the time is up, then closed in an orderly
// way. Owns everything it makes; the options outlive it. One thread.
#ifndef RFBCLIENT_CLIENTSESSION_H
#define RFBCLIENT_CLIENTSESSION_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rfbclient/ClientConnection.h"
#include "rfbclient/ClientOptions.h"

namespace rfbclient {

class SocketInStream;
class SocketOutStream;
class TcpSocket;

class ClientSession {
 public:
  // Called about four times a second while the session runs.
  typedef std::function<void(const ClientSession&)> ProgressCallback;

  explicit ClientSession(const ClientOptions& options);
  ~ClientSession();

  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

  // Connects and runs to the end. Every failure is a std::runtime_error
  // whose what() is one line for the user.
  void run();

  const ClientConnection& connection() const { return *connection_; }
  // The server's address as connected ("127.0.0.1:5900"); empty before.
  const std::string& peer() const { return peer_; }
  int64_t bytesReceived() const;
  int64_t bytesSent() const;
  // Seconds since run() began, and from ServerInit to the last update's
  // end (0 before two such moments exist).
  double elapsed() const;
  double updateSeconds() const;

 private:
  typedef std::chrono::steady_clock Clock;

  void drive();
  [[noreturn]] void fail(const char* what) const;

  const ClientOptions& options_;
  std::unique_ptr<TcpSocket> socket_;
  std::unique_ptr<SocketInStream> in_;
  std::unique_ptr<SocketOutStream> out_;
  // Declared last: it goes first, before the streams it points to.
  std::unique_ptr<ClientConnection> connection_;
  std::string peer_;
  ProgressCallback progress_;
  Clock::time_point start_;
  Clock::time_point serverInit_;
  Clock::time_point lastUpdate_;
  bool sawServerInit_ = false;
};

}  // namespace rfbclient

#endif  // RFBCLIENT_CLIENTSESSION_H

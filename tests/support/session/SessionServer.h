// support::SessionServer: the RFB test server (rfbserver::ServerSession4) at
// the far end of a whole-session test, whatever carries the bytes
// (PipeServer over the PIPE bearer, TcpServer over loopback TCP): the
// command string that reaches it, the live logs of what the client sent,
// the end of its body and what the body threw.
//
// The session and its logs exist from construction, so a test may wait on
// the logs before the client connects. A subclass hands the session its
// byte source and sink (open()) and runs the body on its own thread
// (serve()); its destructor ends that thread before this one runs.
#ifndef SUPPORT_SESSION_SESSIONSERVER_H
#define SUPPORT_SESSION_SESSIONSERVER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rfbserver/ServerSession4.h"

namespace support {

class SessionServer {
 public:
  // What the server does with one connection.
  using Body = std::function<void(rfbserver::ServerSession4&)>;

  // Runs the handshake; when it is Ready, the script, then reads until the
  // client goes.
  static Body handshakeThen(rfbserver::Script4 script = {});

  virtual ~SessionServer();

  SessionServer(const SessionServer&) = delete;
  SessionServer& operator=(const SessionServer&) = delete;

  virtual std::string commandString() const = 0;
  // Waits for the body (every body, with successive connections) to return;
  // false on time-out.
  bool join(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The session; read its state only after join() answered true. Its logs
  // (and log(), log4()) may be read at any time.
  rfbserver::ServerSession4& session() { return *session_; }
  const rfbserver::ClientMessage4Log& log4() const { return session_->log4(); }
  const rfbserver::MessageLog& log() const { return log_; }
  // What the body threw ("" for nothing).
  std::string error() const;

 protected:
  SessionServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body);
  // Successive connections, each served by the next body.
  SessionServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                std::vector<Body> bodies);
  // Makes the session over `in` and `out`, which outlive it: from the
  // subclass's constructor, and again (on the serving thread) for each
  // later connection, replacing the session; the log goes on.
  void open(rfbserver::ByteSource* in, rfbserver::ByteSink* out);
  // Runs the next body (unless `run` is false, which ends the serving),
  // keeps the first thing a body throws and marks the end for join() after
  // the last body. On the serving thread.
  void serve(bool run);
  size_t connections() const { return bodies_.size(); }

 private:
  const rfbserver::ServerConfig config_;
  const rfbserver::Dialect4Config dialect_;
  const std::vector<Body> bodies_;
  size_t served_ = 0;  // serving thread
  rfbserver::MessageLog log_;
  std::unique_ptr<rfbserver::ServerSession4> session_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::string error_;  // guarded by mutex_
  bool done_ = false;  // guarded by mutex_
};

// A server speaking `major`.`minor` with a `width` x `height` desktop in
// its default format.
rfbserver::ServerConfig serverConfig(int major, int minor, int width = 640, int height = 480);

}  // namespace support

#endif  // SUPPORT_SESSION_SESSIONSERVER_H

// support::PipeServer: the RFB test server (rfbserver::ServerSession4) on a
// thread of its own as the in-memory peer of the PIPE bearer, so that a
// whole engine session runs in one process without sockets. The session
// reads what the engine writes and its replies reach the engine as read
// completions (PipePeer): script faults, chunking or held completions on
// peer() before the engine connects.
//
//   support::PipeServer server(config, dialect, support::PipeServer::handshakeThen(script));
//   viewer.start(server.commandString());
//   ... server.join(); server.session().log4() ...
//
// The body runs once a connection attaches; what it throws is kept as
// error(). The destructor breaks the connection and joins the thread.
#ifndef SUPPORT_SESSION_PIPESERVER_H
#define SUPPORT_SESSION_PIPESERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rfbserver/ServerSession4.h"
#include "support/bearers/PipePeer.h"
#include "support/session/SessionServer.h"

namespace support {

class PipeServer : public SessionServer {
 public:
  PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body,
             PipePeer::Completions completions = PipePeer::Completions::kThread);
  ~PipeServer() override;

  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // The command string that reaches this server through PIPE.
  std::string commandString() const override { return peer_.commandString(); }
  PipePeer& peer() { return peer_; }

  // Waits for the body to return; false on time-out.
  bool join(std::chrono::milliseconds timeout = std::chrono::seconds(10)) override;
  // Its logs may be read at any time.
  rfbserver::ServerSession4& session() override { return *session_; }
  const rfbserver::ClientMessage4Log& log4() const { return session_->log4(); }
  const rfbserver::MessageLog& log() const { return log_; }
  // What the body threw ("" for nothing).
  std::string error() const override;

 private:
  class Source;
  class Sink;

  void serve();

  PipePeer peer_;
  const rfbserver::ServerConfig config_;
  const rfbserver::Dialect4Config dialect_;
  const Body body_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<Sink> sink_;
  rfbserver::MessageLog log_;
  std::unique_ptr<rfbserver::ServerSession4> session_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string error_;  // guarded by mutex_
  bool done_ = false;  // guarded by mutex_
  std::condition_variable finished_;
  std::thread thread_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_PIPESERVER_H

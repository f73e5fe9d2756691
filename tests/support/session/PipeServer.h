// support::PipeServer: the RFB test server (rfbserver::ServerSession4) on a
// thread of its own as the in-memory peer of the PIPE bearer, so that a
// whole engine session runs in one process without sockets. The session
// reads what the engine writes and its replies reach the engine as read
// completions (PipePeer): script faults, chunking or held completions on
// peer() before the engine connects.
//
//   support::PipeServer server(config, dialect, support::PipeServer::handshakeThen(script));
//   viewer.start(server.commandString());
//   ... server.log().waitFor(...); server.join(); server.session() ...
//
// The body runs once a connection attaches; with several bodies, each later
// connection to the same command string gets a new server session and the
// next body. The destructor breaks the connection and joins the thread.
#ifndef SUPPORT_SESSION_PIPESERVER_H
#define SUPPORT_SESSION_PIPESERVER_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/bearers/PipePeer.h"
#include "support/session/SessionServer.h"

namespace support {

class PipeServer : public SessionServer {
 public:
  PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body,
             PipePeer::Completions completions = PipePeer::Completions::kThread);
  // Serves successive connections, the n-th with bodies[n].
  PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
             std::vector<Body> bodies);
  ~PipeServer() override;

  // The command string that reaches this server through PIPE.
  std::string commandString() const override { return peer_.commandString(); }
  PipePeer& peer() { return peer_; }

 private:
  class Source;
  class Sink;

  void run();

  PipePeer peer_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Source> source_;
  std::unique_ptr<Sink> sink_;
  std::thread thread_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_PIPESERVER_H

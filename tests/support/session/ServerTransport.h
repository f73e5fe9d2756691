// support::ServerTransport: what carries a whole-session test's bytes to
// the test server, for tests that run the same case over each: the PIPE
// bearer (PipeServer) or loopback TCP through NACL_TCP (TcpServer, with a
// BrowserLoop attached to the viewer).
#ifndef SUPPORT_SESSION_SERVERTRANSPORT_H
#define SUPPORT_SESSION_SERVERTRANSPORT_H

#include <memory>

#include "support/session/SessionServer.h"

namespace support {

enum class ServerTransport { kPipe, kLoopback };

const ServerTransport kServerTransports[] = {ServerTransport::kPipe, ServerTransport::kLoopback};

// "pipe" or "loopback", for test names and traces.
const char* nameOf(ServerTransport transport);

// A server over `transport` running `body` for its connection.
std::unique_ptr<SessionServer> makeServer(ServerTransport transport, rfbserver::ServerConfig config,
                                          rfbserver::Dialect4Config dialect,
                                          SessionServer::Body body);

}  // namespace support

#endif  // SUPPORT_SESSION_SERVERTRANSPORT_H

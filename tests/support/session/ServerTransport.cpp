/*
 * Maps the transport choice to a display name and to the matching SessionServer subclass, each
 * given the same config, dialect and body.
 */
#include "support/session/ServerTransport.h"

#include "support/session/PipeServer.h"
#include "support/session/TcpServer.h"

namespace support {

const char* nameOf(ServerTransport transport) {
  return transport == ServerTransport::kPipe ? "pipe" : "loopback";
}

std::unique_ptr<SessionServer> makeServer(ServerTransport transport, rfbserver::ServerConfig config,
                                          rfbserver::Dialect4Config dialect,
                                          SessionServer::Body body) {
  // Any value other than kPipe falls through to a TcpServer, and nameOf likewise names it
  // loopback.
  if (transport == ServerTransport::kPipe)
    return std::unique_ptr<SessionServer>(
        new PipeServer(std::move(config), std::move(dialect), std::move(body)));
  return std::unique_ptr<SessionServer>(
      new TcpServer(std::move(config), std::move(dialect), std::move(body)));
}

}  // namespace support

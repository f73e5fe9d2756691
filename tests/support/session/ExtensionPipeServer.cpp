/*
 * Builds a PipeServer whose single body runs the 4.1 handshake announcing the given extension,
 * then blocks on a shared future until release() sets its promise, and only then drains the
 * client.
 */
#include "support/session/ExtensionPipeServer.h"

namespace support {

namespace {

rfbserver::ServerConfig version41() {
  rfbserver::ServerConfig config;
  config.versionMajor = 4;
  config.versionMinor = 1;
  return config;
}

rfbserver::Dialect4Config announcing(const std::string& extension) {
  rfbserver::Dialect4Config dialect;
  dialect.announce.push_back(extension);
  return dialect;
}

}  // namespace

ExtensionPipeServer::ExtensionPipeServer(const std::string& extension)
    : server_(version41(), announcing(extension),
              [released = release_.get_future().share()](rfbserver::ServerSession4& s) {
                if (s.handshake() != rfbserver::HandshakeOutcome::Ready) return;
                released.wait();
                s.drain();
              }) {}

ExtensionPipeServer::~ExtensionPipeServer() { release(); }

void ExtensionPipeServer::release() {
  // A promise's value may be set only once, so the flag lets the destructor follow an earlier call
  // from the test.
  if (released_) return;
  released_ = true;
  release_.set_value();
}

}  // namespace support

/*
 * Runs the server side of the client tests: each accepted loopback connection gets its own
 * ServerSession4 over the shared config, dialect and log, which handshakes, fills its framebuffer
 * with pattern() and then plays the script. The listener's serve loop runs on a thread started in
 * the constructor, and the destructor stops the listener before joining it. Anything a session
 * throws is kept under the mutex for error(). quickOptions gives the client the matching short
 * time-outs and a key file of its own.
 */
#include "PatternServer.h"

#include <exception>

#include "rfbserver/Transport.h"
#include "support/files/TempFolder.h"

namespace rfbclienttest {

uint32_t pattern(int x, int y) {
  // Each channel is masked to 0..255, so at x = 40 red is 280 & 255 = 24; blue mixes x and y, so
  // rows and columns both vary.
  return rfbserver::rgb((x * 7) & 255, (y * 5) & 255, (x * y + 3) & 255);
}

rfbclient::ClientOptions quickOptions(int port) {
  // One key for the whole program, made at its first use.
  static const support::TempFolder keys("rfb-client-test");
  rfbclient::ClientOptions o;
  o.keyFile = keys.path() + "/client-key";
  o.port = port;
  o.quiet = true;
  o.updates = 1;
  o.connectTimeout = 5;
  o.readTimeout = 10;
  return o;
}

PatternServer::PatternServer(rfbserver::ServerConfig config, rfbserver::Script script,
                             rfbserver::Dialect4Config dialect)
    : config_(std::move(config)),
      script_(std::move(script)),
      dialect_(std::move(dialect)),
      listener_(0) {
  thread_ = std::thread([this] { listener_.serve([this](int fd) { serve(fd); }); });
}

PatternServer::~PatternServer() {
  listener_.stop();
  thread_.join();
}

std::string PatternServer::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void PatternServer::serve(int fd) {
  rfbserver::FdTransport transport(fd, false);
  rfbserver::ServerSession4 session(config_, dialect_, &transport, &transport, &log);
  try {
    // Any outcome but Ready ends this connection quietly, and the script runs only after a full
    // handshake.
    if (session.handshake() != rfbserver::HandshakeOutcome::Ready) return;
    rfbserver::Image& fb = session.framebuffer();
    for (int y = 0; y < fb.height(); y++)
      for (int x = 0; x < fb.width(); x++) fb.set(x, y, pattern(x, y));
    session.run(script_);
  } catch (const std::exception& e) {
    // Several connections may fail on listener threads while a test reads error(), so the write is
    // locked.
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = e.what();
  }
}

}  // namespace rfbclienttest

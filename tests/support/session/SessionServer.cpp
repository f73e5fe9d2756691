/*
 * Holds the config, dialect and bodies shared by every connection and replaces the session on each
 * open(). serve() runs the bodies in order, while join() and error() read the outcome under the
 * mutex from other threads.
 */
#include "support/session/SessionServer.h"

#include <exception>

namespace support {

rfbserver::ServerConfig serverConfig(int major, int minor, int width, int height) {
  rfbserver::ServerConfig config;
  config.versionMajor = major;
  config.versionMinor = minor;
  config.width = width;
  config.height = height;
  return config;
}

SessionServer::Body SessionServer::handshakeThen(rfbserver::Script4 script) {
  // The script is copied into the body, so the Body may run after the caller's script is gone.
  return [script](rfbserver::ServerSession4& session) {
    if (session.handshake() != rfbserver::HandshakeOutcome::Ready) return;
    session.run(script);
    session.drain();
  };
}

SessionServer::SessionServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                             Body body)
    : SessionServer(std::move(config), std::move(dialect), std::vector<Body>{std::move(body)}) {}

SessionServer::SessionServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                             std::vector<Body> bodies)
    : config_(std::move(config)), dialect_(std::move(dialect)), bodies_(std::move(bodies)) {}

SessionServer::~SessionServer() {}

void SessionServer::open(rfbserver::ByteSource* in, rfbserver::ByteSink* out) {
  session_.reset(new rfbserver::ServerSession4(config_, dialect_, in, out, &log_));
}

void SessionServer::serve(bool run) {
  std::string failure;
  try {
    if (run) bodies_.at(served_)(*session_);
  } catch (const rfbserver::ConnectionClosed&) {
    // The client went: the scenario is over.
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // served_ also counts a call that stops serving; done_ is set when serving stops or the last
  // body returns. For example, with two bodies the second serve(true) makes served_ 2 and done_
  // true.
  ++served_;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first non-empty failure is kept; a later body's exception does not overwrite it.
  if (error_.empty()) error_ = failure;
  done_ = !run || served_ >= bodies_.size();
  finished_.notify_all();
}

bool SessionServer::join(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_.wait_for(lock, timeout, [&] { return done_; });
}

std::string SessionServer::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace support

#include "support/session/PipeServer.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace support {

// What the engine wrote, as the session's input.
class PipeServer::Source : public rfbserver::ByteSource {
 public:
  Source(PipePeer& peer, std::atomic<bool>& stopping) : peer_(peer), stopping_(stopping) {}
  size_t readSome(uint8_t* buffer, size_t max) override {
    for (;;) {
      const std::string bytes = peer_.takeReceived(max, std::chrono::milliseconds(200));
      if (!bytes.empty()) {
        std::memcpy(buffer, bytes.data(), bytes.size());
        return bytes.size();
      }
      if (stopping_ || !peer_.isConnected()) return 0;
    }
  }

 private:
  PipePeer& peer_;
  std::atomic<bool>& stopping_;
};

// The session's output, one read completion per write.
class PipeServer::Sink : public rfbserver::ByteSink {
 public:
  explicit Sink(PipePeer& peer) : peer_(peer) {}
  void write(const uint8_t* data, size_t n) override {
    if (closed_) throw rfbserver::ConnectionClosed("closed");
    peer_.send(std::string(reinterpret_cast<const char*>(data), n));
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    peer_.close();
  }

 private:
  PipePeer& peer_;
  bool closed_ = false;
};

SessionServer::Body SessionServer::handshakeThen(rfbserver::Script4 script) {
  return [script](rfbserver::ServerSession4& session) {
    if (session.handshake() != rfbserver::HandshakeOutcome::Ready) return;
    session.run(script);
    session.drain();
  };
}

PipeServer::PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body,
                       PipePeer::Completions completions)
    : peer_(completions),
      config_(std::move(config)),
      dialect_(std::move(dialect)),
      body_(std::move(body)),
      source_(new Source(peer_, stopping_)),
      sink_(new Sink(peer_)),
      session_(
          new rfbserver::ServerSession4(config_, dialect_, source_.get(), sink_.get(), &log_)) {
  thread_ = std::thread([this] { serve(); });
}

PipeServer::~PipeServer() {
  stopping_ = true;
  peer_.abort();
  thread_.join();
}

void PipeServer::serve() {
  std::string failure;
  try {
    while (!stopping_ && !peer_.waitConnected(std::chrono::milliseconds(100))) {
    }
    if (!stopping_) body_(*session_);
  } catch (const rfbserver::ConnectionClosed&) {
    // The client went: the scenario is over.
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = failure;
  done_ = true;
  finished_.notify_all();
}

bool PipeServer::join(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_.wait_for(lock, timeout, [&] { return done_; });
}

std::string PipeServer::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace support

#include "support/session/PipeServer.h"

#include <algorithm>
#include <cstring>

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

PipeServer::PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body,
                       PipePeer::Completions completions)
    : SessionServer(std::move(config), std::move(dialect), std::move(body)),
      peer_(completions),
      source_(new Source(peer_, stopping_)),
      sink_(new Sink(peer_)) {
  open(source_.get(), sink_.get());
  thread_ = std::thread([this] { run(); });
}

PipeServer::PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                       std::vector<Body> bodies)
    : SessionServer(std::move(config), std::move(dialect), std::move(bodies)),
      peer_(PipePeer::Completions::kThread),
      source_(new Source(peer_, stopping_)),
      sink_(new Sink(peer_)) {
  open(source_.get(), sink_.get());
  thread_ = std::thread([this] { run(); });
}

PipeServer::~PipeServer() {
  stopping_ = true;
  peer_.abort();
  thread_.join();
}

void PipeServer::run() {
  for (size_t n = 0; n < connections(); ++n) {
    while (!stopping_ &&
           !peer_.waitConnections(static_cast<int>(n) + 1, std::chrono::milliseconds(100))) {
    }
    if (stopping_) break;
    if (n > 0) {
      // The old session goes inside open(): its source and sink outlive it.
      std::unique_ptr<Source> source(new Source(peer_, stopping_));
      std::unique_ptr<Sink> sink(new Sink(peer_));
      open(source.get(), sink.get());
      source_.swap(source);
      sink_.swap(sink);
    }
    serve(true);
  }
  if (stopping_) serve(false);
}

}  // namespace support

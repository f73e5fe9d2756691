#include "support/session/PipeServer.h"

#include <algorithm>
#include <cstring>

namespace support {

// What the engine wrote on `connection`, as the session's input. A
// session still reading when the client has already come back reads the
// end of its own connection, never the next one's.
class PipeServer::Source : public rfbserver::ByteSource {
 public:
  Source(PipePeer& peer, int connection, std::atomic<bool>& stopping)
      : peer_(peer), connection_(connection), stopping_(stopping) {}
  size_t readSome(uint8_t* buffer, size_t max) override {
    for (;;) {
      const std::string bytes =
          peer_.takeReceived(max, std::chrono::milliseconds(200), connection_);
      if (!bytes.empty()) {
        std::memcpy(buffer, bytes.data(), bytes.size());
        return bytes.size();
      }
      if (stopping_ || !peer_.isConnected(connection_)) return 0;
    }
  }

 private:
  PipePeer& peer_;
  const int connection_;
  std::atomic<bool>& stopping_;
};

// The session's output on `connection`, one read completion per write.
// What a session writes or closes late, once the client has come back,
// goes nowhere rather than into the next connection.
class PipeServer::Sink : public rfbserver::ByteSink {
 public:
  Sink(PipePeer& peer, int connection) : peer_(peer), connection_(connection) {}
  void write(const uint8_t* data, size_t n) override {
    if (closed_) throw rfbserver::ConnectionClosed("closed");
    peer_.send(std::string(reinterpret_cast<const char*>(data), n), connection_);
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    peer_.close(connection_);
  }

 private:
  PipePeer& peer_;
  const int connection_;
  bool closed_ = false;
};

PipeServer::PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body,
                       PipePeer::Completions completions)
    : SessionServer(std::move(config), std::move(dialect), std::move(body)),
      peer_(completions),
      source_(new Source(peer_, 1, stopping_)),
      sink_(new Sink(peer_, 1)) {
  open(source_.get(), sink_.get());
  thread_ = std::thread([this] { run(); });
}

PipeServer::PipeServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                       std::vector<Body> bodies)
    : SessionServer(std::move(config), std::move(dialect), std::move(bodies)),
      peer_(PipePeer::Completions::kThread),
      source_(new Source(peer_, 1, stopping_)),
      sink_(new Sink(peer_, 1)) {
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
      const int connection = static_cast<int>(n) + 1;
      std::unique_ptr<Source> source(new Source(peer_, connection, stopping_));
      std::unique_ptr<Sink> sink(new Sink(peer_, connection));
      open(source.get(), sink.get());
      source_.swap(source);
      sink_.swap(sink);
    }
    serve(true);
  }
  if (stopping_) serve(false);
}

}  // namespace support

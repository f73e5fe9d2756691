#include "support/session/TcpServer.h"

#include <algorithm>
#include <cstdint>

#include "rfbserver/Transport.h"

namespace support {

// The accepted connection, once there is one: the session is made over
// this before the client connects, and only its body (after attach) reads
// or writes.
class TcpServer::Socket : public rfbserver::ByteSource, public rfbserver::ByteSink {
 public:
  void attach(int fd) { transport_.reset(new rfbserver::FdTransport(fd, false)); }
  size_t readSome(uint8_t* buffer, size_t max) override {
    return transport_->readSome(buffer, max);
  }
  void write(const uint8_t* data, size_t n) override { transport_->write(data, n); }
  // Before attach() there is no transport, so a close then does nothing.
  void close() override {
    if (transport_) transport_->close();
  }

 private:
  std::unique_ptr<rfbserver::FdTransport> transport_;
};

std::string naclTcpCommandString(const std::string& host, int port) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string encoded;
  for (size_t i = 0; i < host.size(); i += 3) {
    const size_t n = std::min<size_t>(3, host.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<uint8_t>(host[i + j]) : 0);
    for (size_t j = 0; j <= n; ++j) encoded += kDigits[(group >> (18 - 6 * j)) & 0x3f];
  }
  return "qovcmd:v=1;t=NACL_TCP;a=" + encoded + ";p=" + std::to_string(port);
}

TcpServer::TcpServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Body body)
    : TcpServer(std::move(config), std::move(dialect), std::vector<Body>{std::move(body)}) {}

TcpServer::TcpServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                     std::vector<Body> bodies)
    : SessionServer(std::move(config), std::move(dialect), std::move(bodies)), listener_(0) {
  // Made before the thread starts, so a connection accepted at once finds a session to serve.
  sockets_.emplace_back(new Socket);
  open(sockets_.back().get(), sockets_.back().get());
  thread_ = std::thread([this] { listener_.serve([this](int fd) { accept(fd); }); });
}

TcpServer::~TcpServer() {
  listener_.stop();
  thread_.join();
}

std::string TcpServer::commandString() const {
  return naclTcpCommandString("127.0.0.1", port());
}

void TcpServer::accept(int fd) {
  // Connections are served one after the other, in the order they came.
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = accepted_++;
  // A connection beyond the last body is counted but never attached or served.
  if (n >= connections()) return;  // no body left for it
  if (n > 0) {
    sockets_.emplace_back(new Socket);
    open(sockets_.back().get(), sockets_.back().get());
  }
  sockets_.back()->attach(fd);
  serve(true);
}

}  // namespace support

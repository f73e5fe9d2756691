#include "support/session/TcpServer.h"

#include <cstdint>
#include <exception>

#include "rfbserver/Transport.h"

namespace support {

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
    : config_(std::move(config)),
      dialect_(std::move(dialect)),
      body_(std::move(body)),
      listener_(0) {
  thread_ = std::thread([this] { listener_.serve([this](int fd) { serve(fd); }); });
}

TcpServer::~TcpServer() {
  listener_.stop();
  thread_.join();
}

std::string TcpServer::commandString() const {
  return naclTcpCommandString("127.0.0.1", port());
}

void TcpServer::serve(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;  // one connection per server
    started_ = true;
  }
  rfbserver::FdTransport transport(fd, false);
  std::string failure;
  try {
    session_.reset(new rfbserver::ServerSession4(config_, dialect_, &transport, &transport));
    body_(*session_);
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

bool TcpServer::join(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_.wait_for(lock, timeout, [&] { return done_; });
}

std::string TcpServer::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace support

/*
 * Runs a listener on its own thread and hands each accepted descriptor to the demo server's
 * serve(), after counting it under the mutex and waking any waiter in waitForConnections().
 */
#include "support/session/LoopbackDemoServer.h"

namespace support {

LoopbackDemoServer::LoopbackDemoServer(const std::vector<std::string>& args)
    : options_(rfbserver::ServerOptions::parse(args)),
      server_(options_.config, rfbserver::Dialect4Config(), options_, nullptr),
      listener_(0) {
  thread_ = std::thread([this] {
    listener_.serve([this](int fd) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
      }
      accepted_.notify_all();
      server_.serve(fd);
    });
  });
}

LoopbackDemoServer::~LoopbackDemoServer() {
  listener_.stop();
  thread_.join();
}

int LoopbackDemoServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool LoopbackDemoServer::waitForConnections(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate makes the wait return true at once when enough connections were already counted.
  return accepted_.wait_for(lock, limit, [&] { return connections_ >= count; });
}

}  // namespace support

// support::LoopbackServer: a TCP server on 127.0.0.1 with a thread of its
// own, the far end of end-to-end tests and benchmarks. It accepts every
// connection and serves it by its mode: echo what arrives, take it and send
// nothing back, close at once, or hold it open reading nothing. A reader can
// be told to start late, so that a client's writes fill its socket and
// complete in part.
//
// A connection closes when the client closes it (or on closeAll); held
// connections notice only what they can without reading. Every operation is
// safe from any thread.
#ifndef SUPPORT_NACLTCP_LOOPBACKSERVER_H
#define SUPPORT_NACLTCP_LOOPBACKSERVER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace support {

class LoopbackServer {
 public:
  enum class Mode { kEcho, kDrain, kClose, kHold };
  struct Options {
    Mode mode = Mode::kEcho;
    // SO_RCVBUF of accepted connections; 0 leaves the system's.
    int receiveBuffer = 0;
    // The most one receive takes.
    std::size_t readChunk = 65536;
    // How long a new connection is left unread.
    int stallMs = 0;
  };

  // An echo server.
  LoopbackServer();
  explicit LoopbackServer(Options options);
  // Stops the thread and closes every descriptor.
  ~LoopbackServer();

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  // Connections open now.
  int open() const { return open_.load(); }
  std::uint64_t received() const { return received_.load(); }
  // Waits until at most `count` connections are open; false on time-out.
  bool waitOpen(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Closes every open connection, held ones included, and waits for it.
  void closeAll();

 private:
  void run();

  const Options options_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd: stop or closeAll
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> closeAllRequests_{0};
  std::atomic<int> closeAllDone_{0};
  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::atomic<std::uint64_t> received_{0};
  std::thread thread_;
};

}  // namespace support

#endif  // SUPPORT_NACLTCP_LOOPBACKSERVER_H

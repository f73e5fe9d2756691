/*
 * Accepts TCP connections on the loopback address and runs a handler on a thread per connection. A
 * self-pipe wakes the poll loop in serve(): stop() or any writer to stopFd() puts a byte in it.
 * mutex_ guards stopping_, the set of open descriptors and the thread list. stop() can therefore
 * shut down live sockets and join their threads, while each thread removes and closes its own
 * descriptor as it finishes.
 */
#include "rfbserver/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rfbserver {

namespace {

std::runtime_error systemError(const char* what) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Listener::Listener(int port) {
  int pipeFds[2];
  // The wake pipe is created first so that serve() can always poll it.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw systemError("pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw systemError("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    // The error is built before the close calls, so errno still names the bind or listen failure.
    std::runtime_error e = systemError("bind 127.0.0.1");
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    throw e;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() {
  stop();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void Listener::serve(const std::function<void(int fd)>& handler) {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw systemError("poll");
    }
    // Any event on the wake pipe ends the loop; the byte is never read.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection accepted while stop() runs is closed instead of started, since stop() may
    // already have collected the thread list.
    if (stopping_) {
      ::close(fd);
      break;
    }
    // Join the connections that have ended, so a long run does not pile up
    // finished threads.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // The descriptor is registered before its thread starts, so stop() can shut it down.
    open_.insert(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, handler, done] {
                              handler(fd);
                              {
                                std::lock_guard<std::mutex> inner(mutex_);
                                // The fd is erased and closed under mutex_, so stop() never calls
                                // shutdown on a descriptor that is already closed or reused.
                                open_.erase(fd);
                                ::close(fd);
                              }
                              done->store(true);
                            }),
                            done});
  }
}

void Listener::stop() {
  char byte = 1;
  // A full pipe already means "stop"; nothing to add.
  if (::write(wakeWrite_, &byte, 1) < 0) {
  }
  // Threads are swapped out under the lock and joined after it is released. Finishing threads take
  // mutex_, so joining while holding it would deadlock.
  std::vector<Connection> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Shutdown wakes handlers blocked in reads or writes, so they return and their threads can be
    // joined.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (Connection& c : connections)
    if (c.thread.joinable()) c.thread.join();
}

}  // namespace rfbserver

/*
 * Opens a TCP connection under one overall deadline. The constructor resolves the host, then tries
 * each address in turn with a non-blocking connect bounded by the time left. It keeps the first
 * address that succeeds and records its text for peer(). pollOne retries poll after signals
 * without extending the deadline, and it also serves waitReadable.
 */
#include "rfbclient/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace rfbclient {

namespace {

// Any family other than AF_INET is read as IPv6 and bracketed, as in "[::1]:5900", so the colon
// before the port stays unambiguous.
std::string addressText(const sockaddr* addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (addr->sa_family == AF_INET) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(addr);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof(host));
  port = ntohs(in6->sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

int pollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n >= 0) return n;
    if (errno != EINTR) throw std::runtime_error(std::string("poll: ") + strerror(errno));
    // After EINTR the wait shrinks to what remains. A 1000 ms wait interrupted at 400 ms polls
    // again for about 600 ms rather than starting over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
}

}  // namespace

TcpSocket::TcpSocket(const std::string& host, int port, int timeoutMs) {
  // A host containing a colon is bracketed, so IPv6 literals print the way peer() shows them.
  const std::string where =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0)
    throw std::runtime_error("cannot connect to " + where + ": " + gai_strerror(lookup));

  // One deadline covers all addresses, so time spent on a failing address is taken from the next
  // one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string reason = "no address";
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      reason = strerror(errno);
      continue;
    }
    int err = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) < 0) {
      err = errno;
      if (err == EINPROGRESS) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // An EINPROGRESS connect finishes when the socket turns writable; SO_ERROR then gives 0 on
        // success or the failure's code.
        if (left.count() <= 0 || pollOne(fd, POLLOUT, static_cast<int>(left.count())) == 0) {
          err = ETIMEDOUT;
        } else {
          socklen_t length = sizeof(err);
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) < 0) err = errno;
        }
      }
    }
    if (err != 0) {
      // Only the last address's failure reaches the message. With an empty lookup result the
      // reason stays "no address".
      reason = err == ETIMEDOUT ? "timed out" : strerror(err);
      close(fd);
      continue;
    }
    fd_ = fd;
    peer_ = addressText(a->ai_addr);
  }
  freeaddrinfo(found);
  if (fd_ < 0) throw std::runtime_error("cannot connect to " + where + ": " + reason);
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

TcpSocket::~TcpSocket() {
  if (fd_ >= 0) close(fd_);
}

bool TcpSocket::waitReadable(int timeoutMs) const {
  return pollOne(fd_, POLLIN, timeoutMs) > 0;
}

}  // namespace rfbclient

/*
 * Runs one poll loop on a thread of its own that accepts loopback TCP connections and serves each
 * by options_.mode. The constructor and destructor reach that loop only through the eventfd and
 * atomics, and never touch the connection list, which run() alone owns. Each pass rebuilds the
 * poll set with the eventfd at index 0, the listener at 1 and connection i at i + 2, and the
 * revents lookups depend on that layout.
 */
#include "support/nacltcp/LoopbackServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection. Its fd becomes -1 once it is dropped, and such entries are swept out at
// the end of the pass.
struct Connection {
  int fd;
  Clock::time_point readFrom;  // left unread until then
  std::string out;             // echoed bytes not yet sent, from `sent` on
  std::size_t sent = 0;
};

// Adds one to the eventfd counter, so that run()'s poll returns with index 0 readable.
void wake(int fd) {
  const std::uint64_t one = 1;
  if (write(fd, &one, sizeof one) < 0) {
    // The eventfd only fails when its counter is full, which wakes the
    // server anyway.
  }
}

}  // namespace

LoopbackServer::LoopbackServer() : LoopbackServer(Options()) {}

LoopbackServer::LoopbackServer(Options options) : options_(options) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0 || wakeFd_ < 0) return;
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listening, so that accepted connections advertise it.
  if (options_.receiveBuffer > 0) {
    setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBuffer,
               sizeof options_.receiveBuffer);
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 asks the system for a free port, and getsockname reads back the one it chose; port_
  // stores it in host order.
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listenFd_, 128) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  // stop_ is set before the wake, so the woken loop sees it at its next check and leaves.
  stop_ = true;
  if (wakeFd_ >= 0) wake(wakeFd_);
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool LoopbackServer::waitOpen(int count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (open_.load() > count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void LoopbackServer::closeAll() {
  // Each call takes a new request number, and the server sets closeAllDone_ to the highest request
  // it has served. Requests 1 and 2 that arrive before one wake-up are both answered by a single
  // sweep that stores 2.
  const int target = ++closeAllRequests_;
  wake(wakeFd_);
  while (closeAllDone_.load() < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::run() {
  std::vector<Connection> connections;
  std::vector<char> buffer(options_.readChunk > 0 ? options_.readChunk : 1);
  // Marks the entry rather than erasing it, because the loop below still indexes connections
  // alongside fds.
  auto drop = [this](Connection& c) {
    close(c.fd);
    c.fd = -1;
    --open_;
  };
  while (!stop_.load()) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    fds.push_back(pollfd{listenFd_, POLLIN, 0});
    const Clock::time_point now = Clock::now();
    // A timeout of -1 waits without limit. A stalled connection lowers it to the time left until
    // its readFrom, rounded up so that poll does not wake early and spin.
    int timeoutMs = -1;
    for (const Connection& c : connections) {
      short events = 0;
      // Echo and drain read once the stall is over, and they also wait to write while echoed bytes
      // are pending. Held connections only watch for the peer hanging up and never read.
      if (options_.mode == Mode::kEcho || options_.mode == Mode::kDrain) {
        if (c.readFrom <= now) {
          events |= POLLIN | POLLRDHUP;
        } else {
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c.readFrom - now);
          if (timeoutMs < 0 || wait.count() < timeoutMs) timeoutMs = static_cast<int>(wait.count());
        }
        if (c.sent < c.out.size()) events |= POLLOUT;
      } else {
        events |= POLLRDHUP;
      }
      fds.push_back(pollfd{c.fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) continue;

    if (fds[0].revents != 0) {
      std::uint64_t count;
      if (read(wakeFd_, &count, sizeof count) < 0) {
        // Nothing to take: another wake-up already did.
      }
      const int requests = closeAllRequests_.load();
      // A pending closeAll drops everything and skips this pass's revents, which refer to
      // descriptors it has just closed.
      if (closeAllDone_.load() < requests) {
        for (Connection& c : connections) drop(c);
        connections.clear();
        closeAllDone_ = requests;
        continue;
      }
    }

    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const short revents = fds[i + 2].revents;
      if (revents == 0) continue;
      // Held connections ask only for POLLRDHUP, and POLLHUP or POLLERR come unasked, so any event
      // means the peer has gone.
      if (options_.mode == Mode::kHold) {
        // The client has gone; a held connection never reads what is left.
        drop(c);
        continue;
      }
      if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
          if (options_.mode == Mode::kEcho)
            c.out.append(buffer.data(), static_cast<std::size_t>(n));
          received_ += static_cast<std::uint64_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          drop(c);
          continue;
        }
      }
      // A send may take only part. For 100 bytes where 60 go, sent becomes 60 and the next pass
      // sends the other 40; both are then reset.
      if (c.sent < c.out.size()) {
        const ssize_t n =
            send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          c.sent += static_cast<std::size_t>(n);
          if (c.sent == c.out.size()) {
            c.out.clear();
            c.sent = 0;
          }
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          drop(c);
          continue;
        }
      }
    }
    std::vector<Connection> live;
    for (Connection& c : connections) {
      if (c.fd >= 0) live.push_back(std::move(c));
    }
    connections.swap(live);

    // Accepts until accept4 fails, which is normally EAGAIN, so a burst of connects is taken in
    // one pass.
    if (fds[1].revents != 0) {
      for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        ++accepted_;
        // Close mode counts the connection in accepted_ but never in open_.
        if (options_.mode == Mode::kClose) {
          close(fd);
          continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++open_;
        connections.push_back(
            Connection{fd, Clock::now() + std::chrono::milliseconds(options_.stallMs), "", 0});
      }
    }
  }
  for (Connection& c : connections) drop(c);
}

}  // namespace support

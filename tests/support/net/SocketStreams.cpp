/*
 * Opens a loopback TCP connection and wraps its descriptor in input and output streams built on
 * the rdr buffered bases. Both streams run their system calls in retry loops that absorb EINTR and
 * turn a would-block into a zero count, so callers see "nothing now" rather than an error. Only
 * flush() waits, polling for writability between attempts.
 */
#include "support/net/SocketStreams.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace support {

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // errno is saved before close() because close may overwrite it.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
    const int err = errno;
    close(fd);
    throw plat::SystemException("connect", err);
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // The socket is made non-blocking only after connect, so the connect above waits for the
  // handshake to finish.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw plat::SystemException("poll", errno);
  return n > 0;
}

size_t SocketInStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  for (;;) {
    const ssize_t n = recv(fd_, dest, maxLength, 0);
    if (n > 0) return static_cast<size_t>(n);
    // recv returning 0 means the peer has closed, which is kept apart from the would-block case
    // below.
    if (n == 0) throw rdr::EndOfStream();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw plat::SystemException("recv", errno);
  }
}

int64_t SocketOutStream::write(const uint8_t* data, size_t length) {
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE here instead of raising SIGPIPE; a partial count
    // is returned as it is.
    const ssize_t n = send(fd_, data, length, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw plat::SystemException("send", errno);
  }
}

void SocketOutStream::flush() {
  while (!writeBuffered()) {
    pollfd p{fd_, POLLOUT, 0};
    // Each wait gets the full timeoutMs_, so the limit applies to one stall with no progress, not
    // to the whole flush.
    const int n = poll(&p, 1, timeoutMs_);
    if (n == 0) throw plat::Exception("SocketOutStream: send timed out");
    if (n < 0 && errno != EINTR) throw plat::SystemException("poll", errno);
  }
}

}  // namespace support

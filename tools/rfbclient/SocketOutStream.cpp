/*
 * Drains the fully buffered output stream into a non-blocking socket: write sends what the socket
 * takes now, and flush polls for room between tries until writeBuffered succeeds.
 */
#include "rfbclient/SocketOutStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "plat/Exception.h"

namespace rfbclient {

int64_t SocketOutStream::write(const uint8_t* data, size_t length) {
  for (;;) {
    const ssize_t n = send(fd_, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
      sent_ += n;
      return n;
    }
    if (errno == EINTR) continue;
    // Returning 0 on a full socket gives control back, so flush can poll for room.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw plat::SystemException("sending to the server", errno);
  }
}

void SocketOutStream::flush() {
  while (!writeBuffered()) {
    pollfd p{fd_, POLLOUT, 0};
    const int n = poll(&p, 1, timeoutMs_);
    if (n == 0) throw plat::Exception("the server took nothing we sent for too long");
    if (n < 0 && errno != EINTR) throw plat::SystemException("poll", errno);
  }
}

}  // namespace rfbclient

/*
 * Fills the buffered input stream from a non-blocking socket and counts each byte taken.
 */
#include "rfbclient/SocketInStream.h"

#include <sys/socket.h>

#include <cerrno>

#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace rfbclient {

size_t SocketInStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  for (;;) {
    const ssize_t n = recv(fd_, dest, maxLength, 0);
    if (n > 0) {
      received_ += n;
      return static_cast<size_t>(n);
    }
    // A zero-byte recv is the peer's orderly close. An interrupted call is retried.
    if (n == 0) throw rdr::EndOfStream();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw plat::SystemException("receiving from the server", errno);
  }
}

}  // namespace rfbclient

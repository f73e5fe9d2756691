// Byte streams over a connected non-blocking socket, for end-to-end tests
// against a server on 127.0.0.1. The input stream hands over what has
// arrived and reports "nothing now" (fillBuffer returns 0) when the socket
// has nothing, as the engine's bearer stream does; the output stream keeps
// what is written and sends it on flush(), waiting for the socket to take
// it. Neither owns the descriptor. One thread each.
#ifndef SUPPORT_NET_SOCKETSTREAMS_H
#define SUPPORT_NET_SOCKETSTREAMS_H

#include "rdr/BufferedInStream.h"
#include "rdr/FullyBufferedOutStream.h"

namespace support {

// A connected, non-blocking TCP socket to 127.0.0.1:port (owned by the
// caller; close it). Throws plat::SystemException when it cannot connect.
int connectLoopback(int port);

// Waits up to timeoutMs for fd to become readable; false on time-out.
bool waitReadable(int fd, int timeoutMs);

class SocketInStream : public rdr::BufferedInStream {
 public:
  explicit SocketInStream(int fd) : fd_(fd) {}

 protected:
  // 0 when nothing has arrived; rdr::EndOfStream once the peer has closed.
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;

 private:
  const int fd_;
};

class SocketOutStream : public rdr::FullyBufferedOutStream {
 public:
  // flush() gives up (plat::Exception) when the socket takes nothing for
  // timeoutMs.
  explicit SocketOutStream(int fd, int timeoutMs = 10000) : fd_(fd), timeoutMs_(timeoutMs) {}

  // Sends everything buffered.
  void flush() override;

 protected:
  int64_t write(const uint8_t* data, size_t length) override;

 private:
  const int fd_;
  const int timeoutMs_;
};

}  // namespace support

#endif  // SUPPORT_NET_SOCKETSTREAMS_H

// rfbclient::SocketOutStream: the connection's output stream over a
// connected non-blocking socket. Messages collect in the buffer and leave
// on flush(), which waits for the socket to take them, up to a time limit.
// Does not own the descriptor. One thread.
#ifndef RFBCLIENT_SOCKETOUTSTREAM_H
#define RFBCLIENT_SOCKETOUTSTREAM_H

#include <cstdint>

#include "rdr/FullyBufferedOutStream.h"

namespace rfbclient {

class SocketOutStream : public rdr::FullyBufferedOutStream {
 public:
  SocketOutStream(int fd, int timeoutMs) : fd_(fd), timeoutMs_(timeoutMs) {}

  // Sends everything buffered; throws plat::Exception when the socket takes
  // nothing for the time limit, plat::SystemException when sending fails.
  void flush() override;

  int64_t bytesSent() const { return sent_; }

 protected:
  int64_t write(const uint8_t* data, size_t length) override;

 private:
  const int fd_;
  const int timeoutMs_;
  int64_t sent_ = 0;
};

}  // namespace rfbclient

#endif  // RFBCLIENT_SOCKETOUTSTREAM_H

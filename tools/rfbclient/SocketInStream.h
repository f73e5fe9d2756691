// rfbclient::SocketInStream: the connection's input stream over a connected
// non-blocking socket. fillBuffer hands over what has arrived and answers
// "nothing now" (0) when the socket is empty, so the connection returns and
// the owner waits for the socket; the peer's close is rdr::EndOfStream.
// Does not own the descriptor. One thread.
#ifndef RFBCLIENT_SOCKETINSTREAM_H
#define RFBCLIENT_SOCKETINSTREAM_H

#include <cstdint>

#include "rdr/BufferedInStream.h"

namespace rfbclient {

class SocketInStream : public rdr::BufferedInStream {
 public:
  // Large enough for any single unit the readers keep from a checkpoint.
  static constexpr size_t kBufSize = 1 << 20;

  explicit SocketInStream(int fd) : rdr::BufferedInStream(kBufSize), fd_(fd) {}

  // Bytes taken from the socket so far.
  int64_t bytesReceived() const { return received_; }

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;

 private:
  const int fd_;
  int64_t received_ = 0;
};

}  // namespace rfbclient

#endif  // RFBCLIENT_SOCKETINSTREAM_H

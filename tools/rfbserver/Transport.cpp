/*
 * Implements the two transports. FdTransport loops send and recv on a socket, and MemoryTransport
 * serves canned input in bounded chunks and records every write.
 */
#include "rfbserver/Transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rfbserver {

void readExact(ByteSource& in, uint8_t* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    // If readSome returns 0 before n bytes are in, the stream has ended. The bytes already read
    // stay in buffer.
    size_t got = in.readSome(buffer + done, n - done);
    if (got == 0) throw ConnectionClosed("end of stream from the client");
    done += got;
  }
}

FdTransport::FdTransport(int fd, bool owns) : fd_(fd), owns_(owns) {}

FdTransport::~FdTransport() {
  if (owns_) ::close(fd_);
}

void FdTransport::write(const uint8_t* data, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a gone peer into a send error instead of SIGPIPE. The loop covers partial
    // sends.
    ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw ConnectionClosed(std::string("send: ") + std::strerror(errno));
    }
    data += sent;
    n -= static_cast<size_t>(sent);
  }
}

void FdTransport::close() {
  // Shutdown rather than close: the descriptor stays valid for a reader that
  // another thread may have blocked in recv, which now sees end of stream.
  ::shutdown(fd_, SHUT_RDWR);
}

size_t FdTransport::readSome(uint8_t* buffer, size_t max) {
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, max, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    // A reset, not-connected or broken-pipe error is reported as end of stream, the same as an
    // orderly close.
    if (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE) return 0;
    throw ConnectionClosed(std::string("recv: ") + std::strerror(errno));
  }
}

MemoryTransport::MemoryTransport(std::vector<uint8_t> input, size_t maxChunk)
    : input_(std::move(input)), maxChunk_(maxChunk == 0 ? 1 : maxChunk) {}

void MemoryTransport::appendInput(const std::vector<uint8_t>& bytes) {
  input_.insert(input_.end(), bytes.begin(), bytes.end());
}

void MemoryTransport::write(const uint8_t* data, size_t n) {
  if (closed_) throw ConnectionClosed("write after close");
  output_.insert(output_.end(), data, data + n);
  writeSizes_.push_back(n);
}

size_t MemoryTransport::readSome(uint8_t* buffer, size_t max) {
  // With 10 bytes left, max 8 and maxChunk 3, this hands out 3. Once the input is used up it
  // returns 0, which is end of stream until appendInput adds more.
  size_t n = std::min({max, maxChunk_, input_.size() - readPos_});
  if (n > 0) std::memcpy(buffer, input_.data() + readPos_, n);
  readPos_ += n;
  return n;
}

std::vector<uint8_t> MemoryTransport::takeOutput() {
  std::vector<uint8_t> out;
  // The swap leaves output_ empty. The write sizes are cleared with it, so the two stay in step.
  out.swap(output_);
  writeSizes_.clear();
  return out;
}

}  // namespace rfbserver

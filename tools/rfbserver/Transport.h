// The byte transport a test-server session reads from and writes to.
//
// A session owns none of these: it is handed a ByteSource and a ByteSink and
// may be handed others later (a sealing or framing layer stacks a new sink
// over the old one and passes it in). FdTransport speaks to a connected
// socket; MemoryTransport serves canned client bytes and captures what the
// server wrote, so handshakes and messages can be checked without threads.
//
// Thread rule: one thread uses a transport at a time, except that
// FdTransport::close may be called from another thread to wake a blocked
// reader.
#ifndef RFBSERVER_TRANSPORT_H
#define RFBSERVER_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rfbserver {

// Raised when the peer has gone (end of stream, reset) or the transport was
// closed on purpose; a session ends its work when it sees it.
class ConnectionClosed : public std::runtime_error {
 public:
  explicit ConnectionClosed(const std::string& what) : std::runtime_error(what) {}
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes (blocking) or throws ConnectionClosed.
  virtual void write(const uint8_t* data, size_t n) = 0;
  // Pushes out anything buffered. The default does nothing.
  virtual void flush() {}
  // Ends the stream: the peer sees end of file. Idempotent.
  virtual void close() = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Blocks until at least one byte is there; returns how many were stored
  // (at most max), or 0 at end of stream.
  virtual size_t readSome(uint8_t* buffer, size_t max) = 0;
};

// Reads exactly n bytes or throws ConnectionClosed.
void readExact(ByteSource& in, uint8_t* buffer, size_t n);

// Both directions over one connected socket descriptor.
class FdTransport : public ByteSink, public ByteSource {
 public:
  // Takes ownership of fd when owns is true (closed by the destructor).
  explicit FdTransport(int fd, bool owns = true);
  ~FdTransport() override;
  FdTransport(const FdTransport&) = delete;
  FdTransport& operator=(const FdTransport&) = delete;

  void write(const uint8_t* data, size_t n) override;
  void close() override;
  size_t readSome(uint8_t* buffer, size_t max) override;
  int fd() const { return fd_; }

 private:
  const int fd_;
  const bool owns_;
};

// Canned input and captured output. Input is handed out at most maxChunk
// bytes per readSome, so readers see it split; after the input is used up
// readSome reports end of stream.
class MemoryTransport : public ByteSink, public ByteSource {
 public:
  explicit MemoryTransport(std::vector<uint8_t> input = {}, size_t maxChunk = SIZE_MAX);

  void appendInput(const std::vector<uint8_t>& bytes);
  void write(const uint8_t* data, size_t n) override;
  void flush() override { ++flushes_; }
  void close() override { closed_ = true; }
  size_t readSome(uint8_t* buffer, size_t max) override;

  const std::vector<uint8_t>& output() const { return output_; }
  // Size of every write call, in order: how the sender split its bytes.
  const std::vector<size_t>& writeSizes() const { return writeSizes_; }
  // Drops the captured output (and write sizes) and returns it.
  std::vector<uint8_t> takeOutput();
  bool closed() const { return closed_; }
  size_t flushes() const { return flushes_; }
  size_t inputLeft() const { return input_.size() - readPos_; }

 private:
  std::vector<uint8_t> input_;
  size_t readPos_ = 0;
  const size_t maxChunk_;
  std::vector<uint8_t> output_;
  std::vector<size_t> writeSizes_;
  size_t flushes_ = 0;
  bool closed_ = false;
};

}  // namespace rfbserver

#endif  // RFBSERVER_TRANSPORT_H

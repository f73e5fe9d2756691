// A sink that shapes what a session sends: splits the byte stream into
// pieces of chosen sizes (each its own write, with an optional action in
// between, such as a pause or a gate) and closes the stream after a chosen
// number of bytes, so a client can be tested against input that arrives
// byte by byte or ends in the middle of a message.
//
// Wraps another sink, not owned, which can be replaced (setInner) when a
// framing or sealing layer is stacked underneath. Used by one thread.
#ifndef RFBSERVER_SHAPINGSINK_H
#define RFBSERVER_SHAPINGSINK_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "rfbserver/Transport.h"

namespace rfbserver {

class ShapingSink : public ByteSink {
 public:
  explicit ShapingSink(ByteSink* inner) : inner_(inner) {}

  void setInner(ByteSink* inner) { inner_ = inner; }
  ByteSink* inner() const { return inner_; }

  // From now on the stream goes out in pieces of these sizes (cycled; a 0 is
  // taken as 1), each flushed, with betweenPieces run after every piece but
  // the last of a write. An empty list sends writes whole.
  void splitInto(std::vector<size_t> sizes, std::function<void()> betweenPieces = {});
  // After n more bytes the stream is closed: the write that reaches the
  // limit sends its first part, closes and throws ConnectionClosed.
  void closeAfter(uint64_t n);

  void write(const uint8_t* data, size_t n) override;
  void flush() override { inner_->flush(); }
  void close() override;

  uint64_t bytesSent() const { return sent_; }
  bool closed() const { return closed_; }

 private:
  void writePiece(const uint8_t* data, size_t n);

  ByteSink* inner_;
  std::vector<size_t> sizes_;
  std::function<void()> between_;
  size_t sizeIndex_ = 0;
  size_t pieceLeft_ = 0;
  std::optional<uint64_t> limit_;
  uint64_t sent_ = 0;
  bool closed_ = false;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SHAPINGSINK_H

// Sealed messages, both directions: after an RA2 key exchange the byte
// stream is cut into messages of a U16 payload length, the payload
// encrypted with AES-EAX and a 16-byte tag. Each message's nonce is the
// direction's 16-byte little-endian message counter (zero for the first
// message, one more for each message, empty ones included) and its header
// (associated data) is the 2 length bytes as sent.
//
// SealedSink and SealedSource wrap a sink or source they do not own and
// own their key (wiped with them). SealedSink can also break its next
// message on purpose, for the client's error tests. Each is used by one
// thread.
#ifndef RFBSERVER_SEALEDSTREAM_H
#define RFBSERVER_SEALEDSTREAM_H

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "rfbserver/Eax.h"
#include "rfbserver/Transport.h"

namespace rfbserver {

using MessageCounter = std::array<uint8_t, 16>;

// Raised when a sealed message from the peer fails its tag or is too long.
class SealError : public std::runtime_error {
 public:
  explicit SealError(const std::string& what) : std::runtime_error(what) {}
};

// Adds one to a little-endian counter (byte 0 first, carrying upward).
void incrementCounter(MessageCounter& counter);

// Ways to break one sealed message.
enum class SealFault {
  None,
  FlipTag,         // one bit of the tag
  FlipCiphertext,  // one bit of the first ciphertext byte (or the tag when empty)
  FlipLength,      // the length field after sealing: the header no longer matches
  SkipCounter,     // sealed under the next counter value, as if one was lost
};

class SealedSink : public ByteSink {
 public:
  // Client payloads are at most 16800 bytes; the default keeps well below.
  static constexpr size_t kDefaultMaxPayload = 6600;

  SealedSink(ByteSink* inner, const std::vector<uint8_t>& key,
             size_t maxPayload = kDefaultMaxPayload);

  // Buffers the bytes; a full buffer is sealed and written at once.
  void write(const uint8_t* data, size_t n) override;
  // Seals what is buffered (nothing when the buffer is empty) and flushes
  // the inner sink.
  void flush() override;
  void close() override;

  // Seals and sends a message with exactly this payload, regardless of the
  // size limit (up to 65535 bytes), after what is buffered.
  void sendMessage(const uint8_t* data, size_t n);
  // Seals and sends an empty message.
  void sendEmpty() { sendMessage(nullptr, 0); }
  // The next sealed message is broken this way.
  void breakNext(SealFault fault) { fault_ = fault; }
  void setMaxPayload(size_t n) { maxPayload_ = n == 0 ? 1 : n; }

  uint64_t messagesSent() const { return messages_; }
  const MessageCounter& counter() const { return counter_; }
  void setInner(ByteSink* inner) { inner_ = inner; }

 private:
  void sealPending();

  ByteSink* inner_;
  const Eax eax_;
  size_t maxPayload_;
  std::vector<uint8_t> pending_;
  MessageCounter counter_{};
  SealFault fault_ = SealFault::None;
  uint64_t messages_ = 0;
};

class SealedSource : public ByteSource {
 public:
  // The client never sends more than 6600 payload bytes; anything above
  // this limit is refused before it is read.
  static constexpr size_t kDefaultMaxPayload = 16800;

  SealedSource(ByteSource* inner, const std::vector<uint8_t>& key,
               size_t maxPayload = kDefaultMaxPayload);
  ~SealedSource() override;

  // Plaintext of the current message; reads and opens the next message
  // when it is used up (blocking). Returns 0 when the peer ended the stream
  // between messages; throws SealError for a forged or oversized message
  // and ConnectionClosed when the stream ends inside one.
  size_t readSome(uint8_t* buffer, size_t max) override;

  // Reads and opens one whole message, even an empty one (returns false at
  // the end of the stream). Bytes of a message not yet read are dropped.
  bool readMessage(std::vector<uint8_t>* payload);

  uint64_t messagesRead() const { return messages_; }
  // Payload sizes of every message opened, in order.
  const std::vector<size_t>& messageSizes() const { return sizes_; }

 private:
  ByteSource* const inner_;
  const Eax eax_;
  const size_t maxPayload_;
  std::vector<uint8_t> plain_;
  size_t readPos_ = 0;
  MessageCounter counter_{};
  uint64_t messages_ = 0;
  std::vector<size_t> sizes_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SEALEDSTREAM_H

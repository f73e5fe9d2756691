/*
 * SealedSink gathers written bytes in pending_ and seals each full buffer, or what flush finds, as
 * one message. Every message is sealed under the current counter as its nonce, with its 2 length
 * bytes as the header, and the counter then goes up by one. SealedSource opens messages one at a
 * time: it checks the length against its limit, then the tag under its own counter, and serves the
 * plaintext through readSome. The two counters move in step, so a lost, extra or reordered message
 * fails its tag.
 */
#include "rfbserver/SealedStream.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace rfbserver {

// Example: bytes FF 00 ... become 00 01 ...: the first byte wraps and carries, and the loop stops
// at the first byte that does not wrap. All FF wraps to all zero.
void incrementCounter(MessageCounter& counter) {
  for (uint8_t& b : counter)
    if (++b != 0) break;
}

// A limit of 0 is raised to 1, so that write always makes progress.
SealedSink::SealedSink(ByteSink* inner, const std::vector<uint8_t>& key, size_t maxPayload)
    : inner_(inner), eax_(key), maxPayload_(maxPayload == 0 ? 1 : maxPayload) {}

void SealedSink::write(const uint8_t* data, size_t n) {
  while (n > 0) {
    // take is the room left in the buffer. The inner min keeps it at 0 when setMaxPayload has
    // lowered the limit below what is already buffered, and the buffer is then sealed on the same
    // pass. Example: limit 6600, 6000 buffered, n = 1000: 600 are taken and sealed, then 400 go in
    // on the next pass.
    const size_t take = std::min(n, maxPayload_ - std::min(maxPayload_, pending_.size()));
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    n -= take;
    if (pending_.size() >= maxPayload_) sealPending();
  }
}

void SealedSink::flush() {
  if (!pending_.empty()) sealPending();
  inner_->flush();
}

void SealedSink::close() {
  inner_->close();
}

void SealedSink::sealPending() {
  // The swap empties pending_ before sendMessage checks it, so the payload is not sealed twice;
  // its copy is wiped afterward.
  std::vector<uint8_t> payload;
  payload.swap(pending_);
  sendMessage(payload.data(), payload.size());
  OPENSSL_cleanse(payload.data(), payload.size());
}

void SealedSink::sendMessage(const uint8_t* data, size_t n) {
  if (n > 0xFFFF) throw std::invalid_argument("a sealed message holds at most 65535 bytes");
  // Buffered bytes are sealed first, so the order in which bytes were written is kept.
  if (!pending_.empty()) sealPending();
  std::vector<uint8_t> wire(2 + n + Eax::kTagSize);
  wire[0] = static_cast<uint8_t>(n >> 8);
  wire[1] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(wire.data() + 2, data, n);
  // The nonce is a copy: SkipCounter seals under the next value while counter_ still goes up by
  // only one.
  MessageCounter nonce = counter_;
  if (fault_ == SealFault::SkipCounter) incrementCounter(nonce);
  eax_.seal(nonce.data(), nonce.size(), wire.data(), 2, wire.data() + 2, n, wire.data() + 2 + n);
  incrementCounter(counter_);
  // Each fault is applied after sealing, so the peer's tag check fails. On an empty message
  // wire[2] is the first tag byte.
  switch (fault_) {
    case SealFault::FlipTag:
      wire[2 + n] ^= 0x01;
      break;
    case SealFault::FlipCiphertext:
      wire[2] ^= 0x80;
      break;
    case SealFault::FlipLength:
      wire[1] ^= 0x01;
      break;
    case SealFault::None:
    case SealFault::SkipCounter:
      break;
  }
  fault_ = SealFault::None;
  ++messages_;
  inner_->write(wire.data(), wire.size());
}

SealedSource::SealedSource(ByteSource* inner, const std::vector<uint8_t>& key, size_t maxPayload)
    : inner_(inner), eax_(key), maxPayload_(maxPayload) {}

SealedSource::~SealedSource() {
  if (!plain_.empty()) OPENSSL_cleanse(plain_.data(), plain_.size());
}

// Only the first byte is read with readSome, so an end of stream between messages returns false;
// the rest must arrive in full. The length is checked before the body is allocated, and the
// counter goes up only after the tag checks out.
bool SealedSource::readMessage(std::vector<uint8_t>* payload) {
  uint8_t header[2];
  size_t got = inner_->readSome(header, 1);
  if (got == 0) return false;
  readExact(*inner_, header + 1, 1);
  const size_t n = (static_cast<size_t>(header[0]) << 8) | header[1];
  if (n > maxPayload_)
    throw SealError("sealed message of " + std::to_string(n) + " bytes is too large");
  std::vector<uint8_t> body(n + Eax::kTagSize);
  readExact(*inner_, body.data(), body.size());
  if (!eax_.open(counter_.data(), counter_.size(), header, 2, body.data(), n, body.data() + n))
    throw SealError("AES authentication failure");
  incrementCounter(counter_);
  ++messages_;
  sizes_.push_back(n);
  body.resize(n);
  payload->swap(body);
  return true;
}

size_t SealedSource::readSome(uint8_t* buffer, size_t max) {
  // The loop goes on past empty messages, which leave plain_ empty, because returning 0 for them
  // would look like the end of the stream. The old plaintext is wiped before each refill.
  while (readPos_ >= plain_.size()) {
    if (!plain_.empty()) OPENSSL_cleanse(plain_.data(), plain_.size());
    plain_.clear();
    readPos_ = 0;
    if (!readMessage(&plain_)) return 0;
  }
  const size_t n = std::min(max, plain_.size() - readPos_);
  std::memcpy(buffer, plain_.data() + readPos_, n);
  readPos_ += n;
  return n;
}

}  // namespace rfbserver

// crypto::AESOutStream seals what the connection writes after the RA2 key
// exchange: the bytes are cut into messages of at most maxPayload bytes,
// each sent as a U16 big-endian length, the payload encrypted with AES-EAX
// and a 16-byte tag. The nonce of each message is the stream's message
// counter (16 bytes, little-endian, zero for the first message); the header
// is the 2 length bytes as sent.
//
// To its writers it is an ordinary rdr::OutStream. It owns its message
// buffer (wiped when freed) and its cipher state; `underlying` is not owned
// and must outlive it. Only the connection's thread uses it.
#ifndef CRYPTO_AESOUTSTREAM_H
#define CRYPTO_AESOUTSTREAM_H

#include <cstdint>
#include <memory>

#include "crypto/AesEaxCipher.h"
#include "rdr/OutStream.h"

namespace crypto {

class WipedBytes;

class AESOutStream : public rdr::OutStream {
 public:
  static constexpr int kDefaultMaxPayload = 6600;
  static constexpr size_t kOverhead = 18;  // length field and tag

  // `key` must be 16 or 32 bytes (AES-128 or AES-256); any other length is
  // a fatal check. maxPayload 0 means 6600; it must not exceed 65535.
  AESOutStream(rdr::OutStream& underlying, const WipedBytes& key, int maxPayload = 0);
  ~AESOutStream() override;

  // Payload bytes written so far, sealed or pending.
  int64_t length() const override;

  // Seals the pending payload (an empty message when nothing is pending)
  // and flushes `underlying`.
  void flush() override;

  // Payload that fits into the underlying stream's free space when each
  // message of up to maxPayload bytes costs 18 bytes more.
  size_t space() const override;

  // Seals the pending payload (without flushing `underlying`) and returns
  // how many of the items fit into the empty message. Throws plat::Exception
  // "AESOutStream overrun: max itemSize exceeded" when one item cannot fit.
  size_t overrun(size_t itemSize, size_t nItems) override;

 private:
  void writeMessage();

  const size_t maxPayload_;
  // Length field, payload and tag of the message being filled.
  const std::unique_ptr<uint8_t[]> buffer_;
  rdr::OutStream& underlying_;
  uint8_t nonce_[16];
  AesEaxCipher cipher_;
  int64_t sealedBytes_ = 0;
};

}  // namespace crypto

#endif  // CRYPTO_AESOUTSTREAM_H

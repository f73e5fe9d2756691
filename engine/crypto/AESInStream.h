// crypto::AESInStream opens the sealed messages the server sends after the
// RA2 key exchange (format as for AESOutStream, with this direction's own
// key and message counter) and offers their plaintext as an ordinary
// rdr::InStream.
//
// Ciphertext is decrypted in place in the plaintext buffer as it arrives,
// but a message's plaintext becomes readable only once its tag has arrived
// and matched: no unauthenticated byte is ever handed upward. A tag that
// does not match throws plat::Exception "AES authentication failure"; the
// stream then stays failed and the connection must end: its buffer is
// wiped, plaintext of earlier messages not yet read included, and every
// later read (after a rewind too) throws the same.
//
// The underlying stream's checkpoint always stands right behind the bytes
// this stream has taken, so it never rewinds into a message in progress and
// never reads past the end of the last message it needed. A message longer
// than the buffer can never be opened.
//
// It owns its plaintext buffer (wiped when freed) and cipher state;
// `underlying` is not owned and must outlive it. Only the connection's
// thread uses it.
#ifndef CRYPTO_AESINSTREAM_H
#define CRYPTO_AESINSTREAM_H

#include <cstdint>
#include <memory>

#include "crypto/AesEaxCipher.h"
#include "rdr/InStream.h"

namespace crypto {

class WipedBytes;

class AESInStream : public rdr::InStream {
 public:
  static constexpr int kDefaultBufSize = 16800;

  // `key` must be 16 or 32 bytes; any other length is a fatal check.
  // bufSize 0 means 16800. Sets the underlying stream's checkpoint.
  AESInStream(rdr::InStream& underlying, const WipedBytes& key, int bufSize = 0);
  ~AESInStream() override;

  int64_t pos() const override;

 protected:
  // Opens messages until itemSize plaintext bytes are readable. Returns
  // false when the underlying stream has no more data now (or lets its
  // BlockException through), true when enough is readable or when the
  // buffer is full and something is. Throws plat::Exception "AES
  // authentication failure" for a tag mismatch and "AESInStream: AES
  // message too large" for a message that cannot fit the buffer.
  bool overrun(size_t itemSize) override;

 private:
  void compact();
  // Takes the tag of the message in progress and, when it matches, makes
  // the message's plaintext readable.
  void finishMessage();

  const size_t bufSize_;
  const std::unique_ptr<uint8_t[]> buffer_;
  // Stream position of buffer_[0]; grows as the buffer is compacted.
  int64_t offset_ = 0;
  rdr::InStream& underlying_;
  uint8_t nonce_[16];
  AesEaxCipher cipher_;
  // Where the next ciphertext byte of the message in progress goes, behind
  // the readable end; null between messages.
  uint8_t* decryptPoint_ = nullptr;
  // Ciphertext bytes of the message in progress not yet received.
  size_t remaining_ = 0;
  bool failed_ = false;
};

}  // namespace crypto

#endif  // CRYPTO_AESINSTREAM_H

/*
 * Decrypts length-prefixed EAX messages from the underlying stream into one buffer. overrun
 * compacts the buffer, then for each message reads the length, starts the cipher with the current
 * nonce, copies ciphertext behind the readable end and decrypts it in place. finishMessage checks
 * the tag before moving end_ up to it. Readable bytes span cursor_ to end_, unauthenticated
 * plaintext spans end_ to decryptPoint_, and each consumed underlying byte moves the underlying
 * checkpoint.
 */
#include "crypto/AESInStream.h"

#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/WipedBytes.h"
#include "plat/Exception.h"

namespace crypto {

namespace {

size_t checkedBufSize(int bufSize) {
  // 0 picks the 16800-byte default; a negative size is a fatal check.
  if (bufSize == 0) return AESInStream::kDefaultBufSize;
  PLAT_ASSERT(bufSize > 0);
  return static_cast<size_t>(bufSize);
}

const char kAuthenticationFailure[] = "AES authentication failure";

}  // namespace

AESInStream::AESInStream(rdr::InStream& underlying, const WipedBytes& key, int bufSize)
    : bufSize_(checkedBufSize(bufSize)), buffer_(new uint8_t[bufSize_]), underlying_(underlying) {
  PLAT_ASSERT((key.length() == 16) || (key.length() == 32));
  const int status = AesEaxCipher::setKey(key.data(), static_cast<int>(key.length()), &cipher_);
  PLAT_ASSERT(status == AesEaxCipher::kOk);
  memset(nonce_, 0, sizeof(nonce_));
  cursor_ = end_ = checkpoint_ = buffer_.get();
  underlying_.setCheckpoint();
}

AESInStream::~AESInStream() {
  AesEaxCipher::erase(&cipher_);
  wipeMemory(buffer_.get(), bufSize_);
}

int64_t AESInStream::pos() const {
  return offset_ + (cursor_ - buffer_.get());
}

void AESInStream::compact() {
  uint8_t* const start = buffer_.get();
  if (checkpoint_ == start) return;
  const uint8_t* stop = decryptPoint_ != nullptr ? decryptPoint_ : end_;
  // With checkpoint_ 100 bytes in, the bytes move down 100, offset_ grows by 100, and cursor_ and
  // end_ drop by 100, so pos() is unchanged.
  const ptrdiff_t moved = checkpoint_ - start;
  memmove(start, checkpoint_, static_cast<size_t>(stop - checkpoint_));
  offset_ += moved;
  cursor_ -= moved;
  end_ -= moved;
  checkpoint_ = start;
  if (decryptPoint_ != nullptr) decryptPoint_ -= moved;
}

void AESInStream::finishMessage() {
  uint8_t tagBuffer[AesEaxCipher::kTagSize];
  const uint8_t* tag = underlying_.readBytes(tagBuffer, sizeof(tagBuffer));
  uint8_t expected[AesEaxCipher::kTagSize];
  AesEaxCipher::finishTag(expected, sizeof(expected), &cipher_);
  if (!equalConstantTime(tag, expected, sizeof(expected))) {
    failed_ = true;
    // The connection is over: the forged plaintext, and whatever genuine
    // plaintext was still unread before it, is wiped, and the window left
    // empty (a rewind included) so that every later read comes here.
    uint8_t* const start = buffer_.get();
    wipeMemory(start, static_cast<size_t>(decryptPoint_ - start));
    // Raising offset_ by the old cursor distance keeps pos() unchanged after cursor_ moves back to
    // the start.
    offset_ += cursor_ - start;
    cursor_ = end_ = checkpoint_ = start;
    decryptPoint_ = nullptr;
    throw plat::Exception(kAuthenticationFailure);
  }
  underlying_.setCheckpoint();
  end_ = decryptPoint_;
  decryptPoint_ = nullptr;
}

bool AESInStream::overrun(size_t itemSize) {
  if (failed_) throw plat::Exception(kAuthenticationFailure);
  compact();
  uint8_t* const bufferEnd = buffer_.get() + bufSize_;
  while (avail() < itemSize) {
    if (decryptPoint_ == nullptr) {
      // Between messages: take the length field.
      if (underlying_.avail() == 0 && !underlying_.check(false, 2)) return false;
      uint8_t header[2];
      underlying_.readBytesInto(header, 2);
      // Big-endian: bytes 0x01 0x2C give 300.
      const size_t length = (size_t(header[0]) << 8) | header[1];
      if (length > bufSize_) throw plat::Exception("AESInStream: AES message too large");
      AesEaxCipher::startMessage(nonce_, sizeof(nonce_), &cipher_);
      // The counter advances after its use, so the next message gets a fresh nonce; the length
      // field is then authenticated as the message header.
      aescore::incrementMessageCounter(nonce_);
      AesEaxCipher::addHeader(header, 2, &cipher_);
      underlying_.setCheckpoint();
      remaining_ = length;
      decryptPoint_ = buffer_.get() + (end_ - buffer_.get());
    } else if (remaining_ == 0) {
      finishMessage();
    } else {
      size_t n = static_cast<size_t>(bufferEnd - decryptPoint_);
      if (n > remaining_) n = remaining_;
      // A full buffer with readable bytes returns them; with none, the message cannot fit.
      if (n == 0) {
        if (avail() == 0) throw plat::Exception("AESInStream: AES message too large");
        return true;
      }
      if (underlying_.avail() == 0 && !underlying_.check(false, 1)) return false;
      // Only bytes the underlying stream already holds are copied, so a message may arrive over
      // several passes.
      if (n > underlying_.avail()) n = underlying_.avail();
      memcpy(decryptPoint_, underlying_.cursor(), n);
      underlying_.advanceTo(underlying_.cursor() + n);
      underlying_.setCheckpoint();
      AesEaxCipher::decrypt(decryptPoint_, n, &cipher_);
      decryptPoint_ += n;
      remaining_ -= n;
    }
  }
  return true;
}

}  // namespace crypto

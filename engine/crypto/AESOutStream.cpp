/*
 * Cuts the bytes written into sealed messages. Writers fill the window from cursor_ to end_ inside
 * buffer_, which starts 2 bytes in so the length field fits in front without copying. writeMessage
 * encrypts that window in place, appends the tag and hands the whole message to the underlying
 * stream. flush and overrun both go through writeMessage, so each message is sealed in the same
 * order: start under the current counter, step the counter, authenticate the length bytes,
 * encrypt, tag.
 */
#include "crypto/AESOutStream.h"

#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/WipedBytes.h"
#include "plat/Exception.h"

namespace crypto {

namespace {

size_t checkedMaxPayload(int maxPayload) {
  if (maxPayload == 0) return AESOutStream::kDefaultMaxPayload;
  // The limit keeps every payload length within the U16 field that writeMessage writes in front of
  // each message.
  PLAT_ASSERT(maxPayload > 0 && maxPayload <= 65535);
  return static_cast<size_t>(maxPayload);
}

}  // namespace

AESOutStream::AESOutStream(rdr::OutStream& underlying, const WipedBytes& key, int maxPayload)
    : maxPayload_(checkedMaxPayload(maxPayload)),
      buffer_(new uint8_t[maxPayload_ + kOverhead]),
      underlying_(underlying) {
  PLAT_ASSERT((key.length() == 16) || (key.length() == 32));
  const int status = AesEaxCipher::setKey(key.data(), static_cast<int>(key.length()), &cipher_);
  PLAT_ASSERT(status == AesEaxCipher::kOk);
  memset(nonce_, 0, sizeof(nonce_));
  // The first 2 bytes hold the length field, and the window ends maxPayload_ bytes later, leaving
  // the remaining 16 of kOverhead for the tag.
  cursor_ = buffer_.get() + 2;
  end_ = cursor_ + maxPayload_;
}

AESOutStream::~AESOutStream() {
  AesEaxCipher::erase(&cipher_);
  wipeMemory(buffer_.get(), maxPayload_ + kOverhead);
}

int64_t AESOutStream::length() const {
  // Pending bytes are those between the start of the window and cursor_.
  return sealedBytes_ + (cursor_ - (buffer_.get() + 2));
}

void AESOutStream::writeMessage() {
  uint8_t* const message = buffer_.get();
  const size_t payload = static_cast<size_t>(cursor_ - (message + 2));
  AesEaxCipher::startMessage(nonce_, sizeof(nonce_), &cipher_);
  // The counter is stepped right after it has served as the nonce, so no two messages under this
  // key share one.
  aescore::incrementMessageCounter(nonce_);
  message[0] = static_cast<uint8_t>(payload >> 8);
  message[1] = static_cast<uint8_t>(payload);
  AesEaxCipher::addHeader(message, 2, &cipher_);
  AesEaxCipher::encrypt(message + 2, payload, &cipher_);
  AesEaxCipher::finishTag(message + 2 + payload, AesEaxCipher::kTagSize, &cipher_);
  // The window is reset before handing the message on: were the write to
  // throw, the encrypted payload must never be sealed a second time.
  cursor_ = message + 2;
  sealedBytes_ += static_cast<int64_t>(payload);
  underlying_.writeBytes(message, payload + kOverhead);
}

void AESOutStream::flush() {
  writeMessage();
  underlying_.flush();
}

size_t AESOutStream::space() const {
  const uint64_t available = underlying_.space();
  // Rounds the message count up. With maxPayload 6600 and 100 bytes free, messages is (100 + 6617)
  // / 6618 = 1, the overhead is 18, and 82 payload bytes are reported.
  const uint64_t messages = (available + maxPayload_ + kOverhead - 1) / (maxPayload_ + kOverhead);
  const uint64_t overhead = kOverhead * messages;
  return available > overhead ? static_cast<size_t>(available - overhead) : 0;
}

size_t AESOutStream::overrun(size_t itemSize, size_t nItems) {
  if (itemSize > maxPayload_) throw plat::Exception("AESOutStream overrun: max itemSize exceeded");
  writeMessage();
  // With maxPayload 6600 and 4-byte items, 1650 items fit in the emptied window.
  const size_t fit = maxPayload_ / itemSize;
  return nItems < fit ? nItems : fit;
}

}  // namespace crypto

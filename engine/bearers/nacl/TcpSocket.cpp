/*
 * Each begin checks the connection and transfer states, takes its own reference on the buffer and
 * passes the buffer with the caller's callback to pp::TCPSocketPrivate. It marks the transfer in
 * flight unless the browser failed at once. Each end clears the in-flight state, moves the buffer
 * into a local RefPtr, trims its range to the count and returns it. All states change through the
 * three setters, and only the connection setter tells the listener.
 */
#include "bearers/nacl/TcpSocket.h"

#include <string>
#include <utility>

#include "bearers/nacl/ConnectionState.h"
#include "bearers/nacl/Results.h"
#include "common/AssertionFailureException.h"
#include "pp/Types.h"

namespace nacl {

TcpSocket* TcpSocket::create(const pp::InstanceHandle& instance, ISocketListener* listener) {
  // Checking before construction means no socket object is made around an interface the browser
  // lacks.
  if (!pp::TCPSocketPrivate::IsAvailable()) return nullptr;
  return new TcpSocket(instance, listener);
}

TcpSocket::TcpSocket(const pp::InstanceHandle& instance, ISocketListener* listener)
    : connectionState_(NotConnected),
      readState_(TransferIdle),
      writeState_(TransferIdle),
      socket_(instance),
      listener_(listener) {}

TcpSocket::~TcpSocket() {
  // Resetting here fixes the order write buffer, then read buffer; socket_ is destroyed after this
  // body as a member.
  writeBuffer_.reset();
  readBuffer_.reset();
}

std::int32_t TcpSocket::connectAsyncBegin(const SocketAddress& address,
                                          const pp::CompletionCallback& callback) {
  if (connectionState_ != NotConnected) return PP_ERROR_FAILED;
  const std::string host = address.getHost();
  if (host.find('\0') != std::string::npos) return PP_ERROR_BADARGUMENT;
  const std::int32_t result = socket_.Connect(host.c_str(), address.getPort(), callback);
  // Both a pending and an immediate OK result still need connectAsyncEnd, so both move to
  // Connecting; an error keeps NotConnected and sends no notice.
  if (isCompletionPending(result) || isOk(result)) setConnectionState(Connecting);
  return result;
}

std::int32_t TcpSocket::connectAsyncEnd(std::int32_t result) {
  // A pending code here would mean the end ran before the browser finished, so the check throws
  // instead of settling the state.
  QOV_CHECK(!isCompletionPending(result));
  if (connectionState_ == Connecting) setConnectionState(isOk(result) ? Connected : NotConnected);
  // The state is returned rather than the result, so a failed connect reads as NotConnected.
  return connectionState_;
}

int TcpSocket::addRef() {
  return refs_.addRef();
}

int TcpSocket::release() {
  const int count = refs_.release();
  // The count comes from a local, so it is still valid to return after the object is deleted.
  if (count == 0) delete this;
  return count;
}

void TcpSocket::disconnect() {
  // A second disconnect returns here without touching the browser socket again.
  if (connectionState_ == Disconnected) return;
  socket_.Disconnect();
  setConnectionState(Disconnected);
}

std::int32_t TcpSocket::readBytesAsyncBegin(qov::IBuffer* buffer,
                                            const pp::CompletionCallback& callback) {
  if (connectionState_ != Connected || readState_ != TransferIdle) return PP_ERROR_FAILED;
  QOV_CHECK(buffer != nullptr);
  QOV_CHECK(buffer->getRangeLength() > 0);
  QOV_CHECK(buffer->getRangeStart() != nullptr);
  // This reference keeps the buffer alive while the browser writes into its memory, even if the
  // caller drops its own.
  readBuffer_ = qov::RefPtr<qov::IBuffer>::retain(buffer);
  const std::int32_t result = socket_.Read(reinterpret_cast<char*>(buffer->getRangeStart()),
                                           buffer->getRangeLength(), callback);
  if (isCompletionPending(result) || isOk(result)) {
    setReadState(TransferInFlight);
  } else {
    // An immediate error leaves no read to end, so the reference is dropped now.
    readBuffer_.reset();
  }
  return result;
}

qov::IBuffer* TcpSocket::readBytesAsyncEnd(std::int32_t result) {
  // The buffer leaves the socket on every path: the caller adopts the
  // reference returned, so keeping the field too would release it twice.
  if (readState_ != TransferInFlight) return readBuffer_.detach();
  QOV_CHECK(!isCompletionPending(result));
  setReadState(TransferIdle);
  // Moving out empties readBuffer_, so the next read can begin with a fresh buffer.
  qov::RefPtr<qov::IBuffer> buffer(std::move(readBuffer_));
  std::int32_t count = 0;
  if (isOk(result)) {
    count = result;
    // An OK result of 0 bytes is taken as the peer closing: the socket becomes Disconnected and
    // the listener hears of it.
    if (count == 0) setConnectionState(Disconnected);
  }
  QOV_CHECK(buffer);
  QOV_CHECK(count <= buffer->getRangeLength());
  std::uint8_t* start = buffer->getRangeStart();
  // For example, a range of 4096 bytes and a result of 100 leave the range as start to start +
  // 100, the bytes received.
  QOV_CHECK(buffer->setRange(start, start + count) == 0);
  return buffer.detach();
}

std::int32_t TcpSocket::writeBytesAsyncBegin(qov::IBuffer* buffer,
                                             const pp::CompletionCallback& callback) {
  if (connectionState_ != Connected || writeState_ != TransferIdle) return PP_ERROR_FAILED;
  QOV_CHECK(buffer != nullptr);
  QOV_CHECK(buffer->getRangeLength() > 0);
  QOV_CHECK(buffer->getRangeStart() != nullptr);
  writeBuffer_ = qov::RefPtr<qov::IBuffer>::retain(buffer);
  const std::int32_t result = socket_.Write(reinterpret_cast<const char*>(buffer->getRangeStart()),
                                            buffer->getRangeLength(), callback);
  if (isCompletionPending(result) || isOk(result)) setWriteState(TransferInFlight);
  return result;
}

qov::IBuffer* TcpSocket::writeBytesAsyncEnd(std::int32_t result) {
  if (writeState_ != TransferInFlight) return writeBuffer_.detach();
  QOV_CHECK(!isCompletionPending(result));
  setWriteState(TransferIdle);
  qov::RefPtr<qov::IBuffer> buffer(std::move(writeBuffer_));
  std::int32_t count = 0;
  if (isOk(result)) {
    count = result;
    if (count == 0) setConnectionState(Disconnected);
  }
  QOV_CHECK(buffer);
  QOV_CHECK(count <= buffer->getRangeLength());
  // For example, 4096 bytes to send and a result of 1000 move the start forward by 1000, leaving
  // 3096 bytes for the next write.
  QOV_CHECK(buffer->setRange(buffer->getRangeStart() + count, buffer->getRangeEnd()) == 0);
  return buffer.detach();
}

void TcpSocket::setConnectionState(std::int32_t state) {
  QOV_CHECK(isValidConnectionState(state));
  const std::int32_t old = connectionState_;
  connectionState_ = state;
  // Only a real change is reported; the listener may drop its reference to this socket during the
  // call.
  if (state != old && listener_ != nullptr)
    listener_->onConnectionStateChange(getSocketId(), state);
}

void TcpSocket::setReadState(std::int32_t state) {
  QOV_CHECK(isValidReadState(state));
  readState_ = state;
}

void TcpSocket::setWriteState(std::int32_t state) {
  QOV_CHECK(isValidWriteState(state));
  writeState_ = state;
}

}  // namespace nacl

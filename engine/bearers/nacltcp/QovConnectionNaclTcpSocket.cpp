/*
 * Adapts the engine's connection entries to a nacl::QovConnectionNacl. The constructor builds the
 * socket parameters from the command string and creates the browser connection with the read and
 * write buffer allocators, passing itself as all three listeners. The entries start operations on
 * that connection. Its notices come back through the on* methods, which forward them to the
 * frame's begin and end entries. The destructor detaches the listeners before it disconnects.
 */
#include "bearers/nacltcp/QovConnectionNaclTcpSocket.h"

#include "bearers/frame/QovBearerImpl.h"
#include "bearers/nacl/QovConnectionNacl.h"
#include "bearers/nacl/SocketParams.h"
#include "bearers/nacl/SocketParamsBuilder.h"
#include "bearers/nacltcp/CommandStringParser.h"
#include "common/AssertionFailureException.h"
#include "common/IBufferAllocator.h"

QovConnectionNaclTcpSocket::QovConnectionNaclTcpSocket(QovBearerImpl* bearer,
                                                       void* connectionContext,
                                                       PP_Instance instance)
    : QovConnectionImpl(bearer, connectionContext) {
  nacl::SocketParams params;
  {
    // The parser and builder live only in this block; only the copied parameters are used after
    // it.
    nacl::CommandStringParser parser(*bearer, connectionContext);
    nacl::SocketParamsBuilder builder(parser);
    params = builder.build();
  }
  // Each carries a reference of ours; the browser connection takes its own.
  const qov::RefPtr<qov::IBufferAllocator> readAllocator(getReadBufferAllocator());
  QOV_CHECK(readAllocator);
  const qov::RefPtr<qov::IBufferAllocator> writeAllocator(getWriteBufferAllocator());
  QOV_CHECK(writeAllocator);
  // The same this is passed as the connector, reader and writer listener.
  connection_ = qov::RefPtr<nacl::IConnection>(nacl::QovConnectionNacl::create(
      instance, params, readAllocator.get(), writeAllocator.get(), this, this, this));
  QOV_CHECK(connection_);
}

QovConnectionNaclTcpSocket::~QovConnectionNaclTcpSocket() {
  try {
    // Detaching first stops a notice that arrives on the main thread during disconnect from
    // reaching an object being destroyed.
    connection_->detachListeners();
    connection_->disconnect();
  } catch (...) {
    qov::writeErrorLine(__FILE__, __LINE__, "~QovConnectionNaclTcpSocket",
                        "disconnecting the browser connection failed");
  }
  // The browser connection lives on while calls posted to the main thread
  // still hold it.
  connection_.reset();
}

QovBearerError QovConnectionNaclTcpSocket::doEstablish() {
  connection_->connect();
  return QovBearerErrorNone;
}

QovBearerError QovConnectionNaclTcpSocket::doRead(unsigned char* buffer, size_t* length) {
  if (buffer == nullptr || length == nullptr || *length == 0) {
    return QovBearerErrorInvalidParameter;
  }
  // The engine's buffer is never filled here, so *length is reported as 0; the bytes arrive later
  // through onRead.
  connection_->readBytes(*length);
  *length = 0;
  return QovBearerErrorNone;
}

QovBearerError QovConnectionNaclTcpSocket::doWrite(const unsigned char* buffer, size_t* length) {
  if (buffer == nullptr || length == nullptr || *length == 0) {
    return QovBearerErrorInvalidParameter;
  }
  *length = connection_->writeBytes(buffer, *length);
  return QovBearerErrorNone;
}

QovBearerError QovConnectionNaclTcpSocket::doGetEventHandle(int32_t* handle, int32_t* flag) {
  if (handle == nullptr || flag == nullptr) return QovBearerErrorInvalidParameter;
  QovBearerActivity mask = 0;
  // The whole activity mask becomes the handle; for example, a mask holding only the writable bit
  // gives that bit's value as the handle and a flag of 1.
  const QovBearerError code = doGetActivity(&mask);
  if (code != QovBearerErrorNone) return code;
  *handle = static_cast<int32_t>(mask);
  *flag = (mask & QovBearerActivityWritable) != 0 ? 1 : 0;
  return QovBearerErrorNone;
}

void QovConnectionNaclTcpSocket::onConnecting() {
  // Each notice maps to exactly one frame entry, and this class keeps no state of its own for
  // them.
  connectBegin();
}

void QovConnectionNaclTcpSocket::onConnected(QovBearerError code) {
  connectEnd(code);
}

void QovConnectionNaclTcpSocket::onReading(size_t size) {
  readBegin(size);
}

void QovConnectionNaclTcpSocket::onRead(qov::IBuffer* buffer, size_t count) {
  readEnd(buffer, count);
}

void QovConnectionNaclTcpSocket::onWriting(size_t size) {
  writeBegin(size);
}

void QovConnectionNaclTcpSocket::onWritten(qov::IBuffer* buffer, size_t count) {
  writeEnd(buffer, count);
}

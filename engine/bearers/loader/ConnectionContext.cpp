/*
 * Turns a bearer's asynchronous reads and writes into non-blocking calls for the engine.
 * onReadBegin and onWriteBegin record the requested size, mark the direction in flight and clear
 * its activity bit. The completions come back on the viewer thread as on...Callback: they keep the
 * buffer and count, mark the direction idle and set the bit again. read() copies the held chunk
 * out, lendRead() hands the block over, and write() resends a partial write's rest before taking
 * new bytes. A failure to restart a read after data went out waits in pendingReadError_.
 */
#include "bearers/loader/ConnectionContext.h"

#include <cstring>
#include <utility>

#include "bearers/errors/BearerException.h"
#include "common/AssertionFailureException.h"
#include "common/BufferAllocator.h"
#include "common/ScopedLock.h"

namespace bearerloader {

namespace {

constexpr int kReadBufferSize = 65536;
constexpr int kReadPooled = 8;
constexpr int kWriteBufferSize = 4096;
constexpr int kWritePooled = 16;

// Bearer threads allocate from the same pool, so the purge holds the pool's lock.
void purgeLocked(qov::IBufferAllocator& allocator) {
  qov::ScopedLock lock(allocator);
  allocator.purge();
}

}  // namespace

ConnectionContext::ConnectionContext()
    : connection_(nullptr),
      table_(nullptr),
      readAllocator_(qov::BufferAllocator::create(kReadBufferSize, kReadPooled)),
      writeAllocator_(qov::BufferAllocator::create(kWriteBufferSize, kWritePooled)),
      readRequested_(0),
      readCount_(0),
      writeRequested_(0),
      writeCount_(0),
      readIdle_(true),
      writeIdle_(true),
      pendingReadError_(QovBearerErrorNone) {
  QOV_CHECK(readAllocator_);
  QOV_CHECK(writeAllocator_);
}

ConnectionContext::~ConnectionContext() {
  // Purge errors are logged and swallowed, so the connection is still destroyed and the destructor
  // never throws.
  try {
    purgeLocked(*readAllocator_);
    purgeLocked(*writeAllocator_);
  } catch (...) {
    qov::writeErrorLine(__FILE__, __LINE__, "~ConnectionContext", "purging the pools failed");
  }
  destroyConnection();
  readBuffer_.reset();
  writeBuffer_.reset();
  // The pools go with the members, after the buffers.
}

void ConnectionContext::destroyConnection() {
  if (!connection_) return;
  // connection_ is cleared before the bearer is called. A second call, from this destructor after
  // a derived one, then finds nothing to destroy, even if DestroyConnection threw.
  QovConnection* connection = connection_;
  connection_ = nullptr;
  try {
    table_->DestroyConnection(connection);
  } catch (...) {
    qov::writeErrorLine(__FILE__, __LINE__, "~ConnectionContext", "DestroyConnection threw");
  }
  table_ = nullptr;
}

void ConnectionContext::attach(QovConnection* connection, const QovBearerInterface* table) {
  QOV_CHECK(connection && table);
  QOV_CHECK(!connection_);
  connection_ = connection;
  table_ = table;
}

QovBearerError ConnectionContext::establish() {
  // Each forwarding call checks for a connection first, so using the context before attach throws
  // an assertion failure instead of calling through a null table.
  QOV_CHECK(connection_);
  return table_->Establish(connection_);
}

QovBearerError ConnectionContext::getEventHandle(int32_t* handle, int32_t* flag) {
  QOV_CHECK(connection_);
  return table_->GetEventHandle(connection_, handle, flag);
}

QovBearerError ConnectionContext::getActivity(QovBearerActivity* mask) {
  QOV_CHECK(connection_);
  return table_->GetActivity(connection_, mask);
}

char* ConnectionContext::getProperty(QovBearerProperty property) {
  QOV_CHECK(connection_);
  return table_->GetConnectionProperty(connection_, property);
}

QovBearerError ConnectionContext::timerExpired() {
  QOV_CHECK(connection_);
  return table_->TimerExpired(connection_);
}

void ConnectionContext::setActivity(QovBearerActivity bits) {
  QOV_CHECK(connection_);
  throwIfError("setActivity", table_->SetActivity(connection_, bits));
}

void ConnectionContext::resetActivity(QovBearerActivity bits) {
  QOV_CHECK(connection_);
  throwIfError("resetActivity", table_->ResetActivity(connection_, bits));
}

void ConnectionContext::throwIfError(const char* operation, QovBearerError code) {
  if (code != QovBearerErrorNone) throw qovviewersdk::BearerException(operation, code);
}

void ConnectionContext::connectBegin() {
  // Only the status is recorded; the activity bits stay as they are until the connect completes.
  setStatus(QovBearerConnectionStatusConnecting);
}

void ConnectionContext::onReadBegin(size_t size) {
  // From here readRequested_ is non-zero, which moves read() and lendRead() from direct bearer
  // calls to the completion path. Clearing the readable bit tells the engine that nothing is ready
  // until the end arrives.
  readRequested_ = size;
  readCount_ = 0;
  QOV_CHECK(readIdle_);
  readIdle_ = false;
  resetActivity(QovBearerActivityReadable);
}

void ConnectionContext::onWriteBegin(size_t size) {
  writeRequested_ = size;
  writeCount_ = 0;
  QOV_CHECK(writeIdle_);
  writeIdle_ = false;
  resetActivity(QovBearerActivityWritable);
}

qov::IBufferAllocator* ConnectionContext::getReadBufferAllocator() {
  // The added reference is the caller's, so the pool can outlive this context while the bearer
  // still holds it.
  readAllocator_->addRef();
  return readAllocator_.get();
}

qov::IBufferAllocator* ConnectionContext::getWriteBufferAllocator() {
  writeAllocator_->addRef();
  return writeAllocator_.get();
}

void ConnectionContext::onConnectEndCallback(QovBearerError result) {
  throwIfError("onConnectEndCallback", result);
  setStatus(QovBearerConnectionStatusConnected);
  setActivity(QovBearerActivityWritable);

  // Start the first read. An asynchronous bearer reads into a buffer of its
  // own; this one only offers the room.
  const qov::RefPtr<qov::IBuffer> scratch = pooledReadBuffer();
  // No read has begun yet, so read() hands this block straight to the bearer's Read, offering its
  // full size. A length other than 0 afterwards means the bearer delivered synchronously.
  size_t length = static_cast<size_t>(scratch->getBlockSize());
  // Nothing else would notice a read that never started: no completion
  // comes, and the engine reads only once one has.
  throwIfError("read", read(scratch->getBlockStart(), &length));
  QOV_CHECK(length == 0);
}

void ConnectionContext::onReadEndCallback(qov::IBuffer* buffer, size_t count) {
  // A different buffer may replace the held one only once all its bytes were handed out, so no
  // read data is dropped.
  if (readBuffer_ && readBuffer_.get() != buffer) QOV_CHECK(readBuffer_->getRangeLength() == 0);
  readCount_ = count;
  readBuffer_ = qov::RefPtr<qov::IBuffer>::retain(buffer);
  // A count of 0 means the connection closed: buffer may then be null, and read() answers
  // Disconnected. Otherwise, with 65536 requested and 1200 read, the range must hold exactly 1200
  // bytes.
  if (count != 0) {
    QOV_CHECK(count <= readRequested_);
    QOV_CHECK(buffer);
    QOV_CHECK(static_cast<size_t>(buffer->getRangeLength()) == count);
  }
  QOV_CHECK(!readIdle_);
  readIdle_ = true;
  setActivity(QovBearerActivityReadable);
}

void ConnectionContext::onWriteEndCallback(qov::IBuffer* buffer, size_t count) {
  if (writeBuffer_ && writeBuffer_.get() != buffer) QOV_CHECK(writeBuffer_->getRangeLength() == 0);
  writeCount_ = count;
  writeBuffer_ = qov::RefPtr<qov::IBuffer>::retain(buffer);
  if (count != 0) {
    QOV_CHECK(count <= writeRequested_);
    QOV_CHECK(buffer);
    // Here the range is the unwritten rest: 4096 requested and 3000 written leave a range of 1096.
    QOV_CHECK(static_cast<size_t>(buffer->getRangeLength()) == writeRequested_ - count);
  }
  QOV_CHECK(!writeIdle_);
  writeIdle_ = true;
  setActivity(QovBearerActivityWritable);

  if (count != 0 && buffer->getRangeLength() != 0) {
    // A partial write: its rest goes out before any new byte.
    QOV_CHECK(buffer->getRangeStart());
    size_t taken = static_cast<size_t>(buffer->getRangeLength());
    // write() finds the direction idle with a rest held. It sends the rest through bearerWrite,
    // requires the bearer to take all 1096 bytes, empties the range and reports 0 of the caller's
    // bytes taken, as checked below.
    throwIfError("write", write(buffer->getRangeStart(), &taken));
    QOV_CHECK(taken == 0);
  }
}

QovBearerError ConnectionContext::bearerRead(unsigned char* buffer, size_t* length) {
  QOV_CHECK(connection_);
  return table_->Read(connection_, buffer, length);
}

QovBearerError ConnectionContext::bearerWrite(const unsigned char* buffer, size_t* length) {
  QOV_CHECK(connection_);
  return table_->Write(connection_, buffer, length);
}

QovBearerError ConnectionContext::read(unsigned char* buffer, size_t* length) {
  if (!buffer || !length || *length == 0) return QovBearerErrorInvalidParameter;
  // A pending error is reported once and cleared before anything else, so it surfaces on the call
  // after the chunk that preceded it.
  if (pendingReadError_ != QovBearerErrorNone) {
    const QovBearerError code = pendingReadError_;
    pendingReadError_ = QovBearerErrorNone;
    return code;
  }
  // No read has begun, so the caller's room goes to the bearer as it is.
  if (readRequested_ == 0) return bearerRead(buffer, length);
  if (!readIdle_) {
    *length = 0;
    return QovBearerErrorNone;
  }
  if (readCount_ == 0) return QovBearerErrorDisconnected;
  if (!readBuffer_) return bearerRead(buffer, length);

  qov::IBuffer& held = *readBuffer_;
  const size_t capacity = static_cast<size_t>(held.getBlockSize());
  // The room must fit a whole block, not just the chunk. With a 65536-byte block and 4096 bytes of
  // room, this returns BufferTooSmall with *length set to 65536.
  if (capacity > *length) {
    *length = capacity;
    return QovBearerErrorBufferTooSmall;
  }
  const size_t chunk = static_cast<size_t>(held.getRangeLength());
  if (chunk == 0) return bearerRead(buffer, length);

  memcpy(buffer, held.getRangeStart(), chunk);
  *length = chunk;
  // The range is emptied at the block start before the next read starts, so the chunk cannot be
  // handed out twice. The block is then offered whole to the next read, which fills it from its
  // start.
  QOV_CHECK(held.setRange(held.getBlockStart(), held.getBlockStart()) == 0);

  size_t next = capacity;
  const QovBearerError code = bearerRead(held.getBlockStart(), &next);
  if (code != QovBearerErrorNone) {
    // The chunk is delivered; the failure waits for the next call.
    pendingReadError_ = code;
    return QovBearerErrorNone;
  }
  QOV_CHECK(next == 0);
  return QovBearerErrorNone;
}

qov::RefPtr<qov::IBuffer> ConnectionContext::pooledReadBuffer() {
  qov::RefPtr<qov::IBuffer> buffer;
  {
    // The bearer's threads share the pool.
    qov::ScopedLock lock(*readAllocator_);
    buffer = qov::RefPtr<qov::IBuffer>(readAllocator_->allocateBuffer());
  }
  QOV_CHECK(buffer);
  QOV_CHECK(buffer->getBlockStart());
  return buffer;
}

QovBearerError ConnectionContext::startPooledRead() {
  const qov::RefPtr<qov::IBuffer> room = pooledReadBuffer();
  size_t length = static_cast<size_t>(room->getBlockSize());
  const QovBearerError code = bearerRead(room->getBlockStart(), &length);
  if (code == QovBearerErrorNone) QOV_CHECK(length == 0);
  return code;
}

QovBearerError ConnectionContext::lendRead(qov::RefPtr<qov::IBuffer>* block) {
  if (!block) return QovBearerErrorInvalidParameter;
  // Cleared first, so every return except a lend leaves *block null.
  block->reset();
  if (pendingReadError_ != QovBearerErrorNone) {
    const QovBearerError code = pendingReadError_;
    pendingReadError_ = QovBearerErrorNone;
    return code;
  }
  if (readRequested_ != 0) {
    if (!readIdle_) return QovBearerErrorNone;
    if (readCount_ == 0) return QovBearerErrorDisconnected;
    if (readBuffer_ && readBuffer_->getRangeLength() != 0) {
      QOV_CHECK(readBuffer_->getRangeStart());
      // The chunk goes to the caller as it is; the next read must not land
      // in the lent buffer, so it gets one of its own from the pool.
      *block = std::move(readBuffer_);
      // The reset after the move makes certain the context no longer holds the lent block.
      readBuffer_.reset();
      const QovBearerError code = startPooledRead();
      if (code != QovBearerErrorNone) pendingReadError_ = code;
      return QovBearerErrorNone;
    }
  }
  return startPooledRead();
}

QovBearerError ConnectionContext::write(const unsigned char* buffer, size_t* length) {
  if (!buffer || !length || *length == 0) return QovBearerErrorInvalidParameter;
  if (writeRequested_ == 0) return bearerWrite(buffer, length);
  if (!writeIdle_) {
    *length = 0;
    return QovBearerErrorNone;
  }
  // A write that completed with 0 bytes marks the connection closed.
  if (writeCount_ == 0) return QovBearerErrorDisconnected;
  if (!writeBuffer_ || writeBuffer_->getRangeLength() == 0) return bearerWrite(buffer, length);

  // The last write was partial: its rest goes first, none of the caller's
  // bytes are taken.
  qov::IBuffer& held = *writeBuffer_;
  QOV_CHECK(held.getRangeStart());
  *length = 0;
  const size_t rest = static_cast<size_t>(held.getRangeLength());
  size_t taken = rest;
  const QovBearerError code = bearerWrite(held.getRangeStart(), &taken);
  if (code != QovBearerErrorNone) return code;
  QOV_CHECK(taken == rest);
  // The range is emptied at its end, so writePending() turns false unless a new write begins, and
  // the next idle call offers the caller's bytes.
  QOV_CHECK(held.setRange(held.getRangeEnd(), held.getRangeEnd()) == 0);
  return QovBearerErrorNone;
}

}  // namespace bearerloader

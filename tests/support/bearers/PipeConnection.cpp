/*
 * Implements a PIPE connection over a PipeState shared with its PipePeer. Establish, Read and
 * Write check for a scripted refusal, start the operation, record it as pending in the state under
 * its mutex and notify `changed`. completeReady then takes one ready operation at a time under the
 * mutex and reports its end outside it, either on the completer_ thread or on a thread calling
 * PipePeer::release. Both paths hold completionMutex. The constructor and destructor also take it,
 * before the state mutex, so a connection never attaches or detaches while a completion is
 * running.
 */
#include "support/bearers/PipeConnection.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/AssertionFailureException.h"
#include "common/ScopedLock.h"

namespace support {

namespace {

qov::RefPtr<qov::IBuffer> allocateFrom(qov::IBufferAllocator& pool) {
  qov::ScopedLock lock(pool);
  return qov::RefPtr<qov::IBuffer>(pool.allocateBuffer());
}

}  // namespace

PipeConnection::PipeConnection(QovBearerImpl* bearer, void* connectionContext,
                               std::shared_ptr<PipeState> state)
    : QovConnectionImpl(bearer, connectionContext),
      state_(std::move(state)),
      readAllocator_(getReadBufferAllocator()),
      writeAllocator_(getWriteBufferAllocator()) {
  QOV_CHECK(readAllocator_ && writeAllocator_);
  {
    qov::ScopedLock pool(*readAllocator_);
    // This size caps every read completion, whatever size the engine asked for.
    readBlockSize_ = static_cast<size_t>(readAllocator_->getBufferSize());
  }
  bool held;
  {
    // The lock order is completionMutex, then mutex, the same as in the destructor and
    // runCompletions, so that release() never sees a connection that is half attached.
    std::lock_guard<std::mutex> completing(state_->completionMutex);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->connection = this;
    held = state_->held;
  }
  state_->changed.notify_all();
  // With held completions there is no thread; only PipePeer::release completes operations.
  if (!held) completer_ = std::thread(&PipeConnection::runCompletions, this);
}

PipeConnection::~PipeConnection() {
  {
    // Holding completionMutex waits out any completion in progress. After this block, release()
    // finds no connection and the thread stops.
    std::lock_guard<std::mutex> completing(state_->completionMutex);
    std::lock_guard<std::mutex> lock(state_->mutex);
    stopping_ = true;
    state_->connection = nullptr;
    state_->attached = false;
    state_->connectPending = false;
    state_->readPending = 0;
    state_->writePending.reset();
  }
  state_->changed.notify_all();
  if (completer_.joinable()) completer_.join();
}

QovBearerError PipeConnection::takeRefusalLocked(PipeState::Call call) {
  // std::exchange clears the refusal as it reads it, so each refusal affects exactly one call.
  return std::exchange(state_->refusals[call], QovBearerErrorNone);
}

QovBearerError PipeConnection::doEstablish() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const QovBearerError refusal = takeRefusalLocked(PipeState::kEstablish);
    if (refusal != QovBearerErrorNone) return refusal;
  }
  // Begin is reported before connectPending is set, so the completer can never report the end
  // before the begin. The same order holds in doRead and doWrite.
  connectBegin();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->connectPending = true;
  }
  state_->changed.notify_all();
  return QovBearerErrorNone;
}

// The engine's buffer is ignored; completeReady delivers the bytes in a buffer from the read pool.
QovBearerError PipeConnection::doRead(unsigned char*, size_t* length) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const QovBearerError refusal = takeRefusalLocked(PipeState::kRead);
    if (refusal != QovBearerErrorNone) return refusal;
  }
  // The bytes arrive later, in a buffer of the read pool.
  const size_t size = *length;
  readBegin(size);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->readPending = size;
  }
  state_->changed.notify_all();
  *length = 0;
  return QovBearerErrorNone;
}

QovBearerError PipeConnection::doWrite(const unsigned char* buffer, size_t* length) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const QovBearerError refusal = takeRefusalLocked(PipeState::kWrite);
    if (refusal != QovBearerErrorNone) return refusal;
  }
  qov::RefPtr<qov::IBuffer> out = allocateFrom(*writeAllocator_);
  // A write larger than one write-pool block is cut. With a 4096-byte block, a 10000-byte write
  // takes 4096 and the engine resends the rest.
  const size_t take = std::min(*length, static_cast<size_t>(out->getBlockSize()));
  memcpy(out->getBlockStart(), buffer, take);
  out->setRange(out->getBlockStart(), out->getBlockStart() + take);
  writeBegin(take);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->writePending = out;
  }
  state_->changed.notify_all();
  *length = take;
  return QovBearerErrorNone;
}

QovBearerError PipeConnection::doGetEventHandle(int32_t* handle, int32_t* flag) {
  // As NACL_TCP: the activity bits, and whether a write may start.
  if (!handle || !flag) return QovBearerErrorInvalidParameter;
  QovBearerActivity mask = 0;
  const QovBearerError code = doGetActivity(&mask);
  if (code != QovBearerErrorNone) return code;
  *handle = static_cast<int32_t>(mask);
  *flag = (mask & QovBearerActivityWritable) != 0 ? 1 : 0;
  return QovBearerErrorNone;
}

QovBearerError PipeConnection::doTimerExpired() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->timerExpiries;
  }
  state_->changed.notify_all();
  return QovBearerErrorNone;
}

// Connect and write completions are always ready. A read waits until bytes arrive, or until the
// stream is closed or aborted.
bool PipeConnection::readyLocked() const {
  const PipeState& s = *state_;
  if (s.connectPending || s.writePending) return true;
  return s.readPending != 0 && (!s.inbound.empty() || s.closed || s.aborted);
}

size_t PipeConnection::completeReady() {
  size_t completed = 0;
  for (;;) {
    // One operation per pass, checked in the order connect, write, read.
    enum { kConnect, kWrite, kRead } kind = kConnect;
    QovBearerError result = QovBearerErrorNone;
    qov::RefPtr<qov::IBuffer> buffer;
    size_t count = 0;
    std::shared_ptr<const std::string> bytes;
    size_t offset = 0;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      PipeState& s = *state_;
      if (!readyLocked()) break;
      if (s.connectPending) {
        kind = kConnect;
        s.connectPending = false;
        result = s.refused ? QovBearerErrorConnectionRefused : s.connectResult;
      } else if (s.writePending) {
        kind = kWrite;
        buffer = std::move(s.writePending);
        s.writePending.reset();
        // An aborted peer accepts nothing, and writeLimit caps each completion. With writeLimit
        // 100 and 300 bytes in range, count is 100 and 200 remain for the engine to resend.
        count =
            s.aborted ? 0 : std::min(static_cast<size_t>(buffer->getRangeLength()), s.writeLimit);
        if (!s.discardReceived) {
          s.received.append(reinterpret_cast<const char*>(buffer->getRangeStart()), count);
        }
        s.receivedCount += count;
      } else {
        kind = kRead;
        const size_t size = s.readPending;
        s.readPending = 0;
        // When closed or aborted with nothing queued, count stays 0 and the read reports end of
        // stream.
        if (!s.aborted && !s.inbound.empty()) {
          PipeState::Chunk& chunk = s.inbound.front();
          bytes = chunk.bytes;
          offset = chunk.offset;
          // A chunk is split only at the read's size and the block size. A 100000-byte send with
          // 65536 for both goes out as 65536, then 34464.
          count = std::min({bytes->size() - offset, size, readBlockSize_});
          chunk.offset += count;
          if (chunk.offset == bytes->size()) s.inbound.pop_front();
        }
      }
    }
    // Wakes peer waiters such as waitReceived once the state has changed, before the end is
    // reported outside the mutex.
    state_->changed.notify_all();

    switch (kind) {
      case kConnect:
        connectEnd(result);
        break;
      case kWrite:
        // The range keeps the unwritten rest.
        buffer->setRange(buffer->getRangeStart() + count, buffer->getRangeEnd());
        writeEnd(buffer.get(), count);
        break;
      case kRead:
        if (count == 0) {
          readEnd(nullptr, 0);
        } else {
          buffer = allocateFrom(*readAllocator_);
          memcpy(buffer->getBlockStart(), bytes->data() + offset, count);
          buffer->setRange(buffer->getBlockStart(), buffer->getBlockStart() + count);
          readEnd(buffer.get(), count);
        }
        break;
    }
    ++completed;
  }
  return completed;
}

void PipeConnection::runCompletions() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (;;) {
    // Runs while holding the state mutex and only releases it while completing.
    state_->changed.wait(lock, [&] { return stopping_ || readyLocked(); });
    if (stopping_) return;
    // The state mutex is released before completionMutex is taken, to keep completionMutex first
    // in the lock order.
    lock.unlock();
    {
      std::lock_guard<std::mutex> completing(state_->completionMutex);
      // The destructor may have detached this connection between the wait and here; in that case
      // nothing is completed.
      if (state_->connection == this) completeReady();
    }
    lock.lock();
  }
}

}  // namespace support

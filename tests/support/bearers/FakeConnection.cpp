/*
 * Implements a test-scripted connection whose operations begin as an asynchronous bearer's do
 * (connectBegin, readBegin, writeBegin) and end only when the test calls completeConnect,
 * completeRead or completeWrite. Setters store a script under mutex_ that shapes the next calls:
 * one-shot read or write errors, synchronous read bytes, a write limit and an activity result,
 * while throwFrom makes one chosen operation throw. Each read and write is recorded for later
 * inspection. A write's buffer waits in pendingWrite_ until completeWrite hands it back with the
 * unwritten rest still in its range.
 */
#include "support/bearers/FakeConnection.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "bearers/frame/QovBearerImpl.h"
#include "common/AssertionFailureException.h"
#include "common/ScopedLock.h"

namespace support {

void throwForTest(const std::string& text) {
  if (text == "assertion") throw qov::AssertionFailureException("fake/Bearer.cpp", 7, "doIt");
  throw std::runtime_error(text);
}

FakeConnection::FakeConnection(QovBearerImpl* bearer, void* connectionContext)
    : QovConnectionImpl(bearer, connectionContext) {}

namespace {
// Shared by every FakeConnection in the process and never reset here, so tests compare it before
// and after.
std::atomic<int> gDestroyed{0};
}

FakeConnection::~FakeConnection() {
  ++gDestroyed;
}

int FakeConnection::destroyedCount() {
  return gDestroyed;
}

void FakeConnection::maybeThrow(FakeOp op) const {
  if (throwFrom == op) throwForTest(throwText);
}

// The pool is fetched once per direction and cached under mutex_. The allocation happens after
// mutex_ is released, so mutex_ is never held while the pool's own lock is taken.
qov::RefPtr<qov::IBuffer> FakeConnection::allocate(bool forRead) {
  qov::RefPtr<qov::IBufferAllocator> allocator;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    qov::RefPtr<qov::IBufferAllocator>& slot = forRead ? readAllocator_ : writeAllocator_;
    if (!slot) {
      slot = qov::RefPtr<qov::IBufferAllocator>(forRead ? getReadBufferAllocator()
                                                        : getWriteBufferAllocator());
    }
    allocator = slot;
  }
  qov::ScopedLock lock(*allocator);
  return qov::RefPtr<qov::IBuffer>(allocator->allocateBuffer());
}

QovBearerError FakeConnection::doEstablish() {
  maybeThrow(FakeOp::kEstablish);
  connectBegin();
  return QovBearerErrorNone;
}

// Each call is recorded first, even one that then fails. A scripted error is returned once and
// cleared.
QovBearerError FakeConnection::doRead(unsigned char* buffer, size_t* length) {
  maybeThrow(FakeOp::kRead);
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_.push_back(ReadCall{buffer, *length});
    if (nextReadError_ != QovBearerErrorNone) {
      const QovBearerError code = nextReadError_;
      nextReadError_ = QovBearerErrorNone;
      return code;
    }
    // The synchronous bytes are copied, not consumed, so every later read delivers them again. An
    // empty string falls through to the asynchronous path.
    if (synchronous_) bytes = syncBytes_;
  }
  // Delivered at once and cut to the caller's size: 10 bytes into a 4-byte read gives *length 4.
  if (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), *length);
    memcpy(buffer, bytes.data(), n);
    *length = n;
    return QovBearerErrorNone;
  }
  // Nothing is taken now; the test later supplies the bytes through completeRead.
  readBegin(*length);
  *length = 0;
  return QovBearerErrorNone;
}

QovBearerError FakeConnection::doWrite(const unsigned char* buffer, size_t* length) {
  maybeThrow(FakeOp::kWrite);
  size_t take;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nextWriteError_ != QovBearerErrorNone) {
      const QovBearerError code = nextWriteError_;
      nextWriteError_ = QovBearerErrorNone;
      return code;
    }
    // The write is capped by limitWrites and then by the pool block. With limitWrites(100), a
    // 300-byte write takes 100 and the engine must send the other 200 again.
    take = std::min(*length, writeLimit_);
  }
  qov::RefPtr<qov::IBuffer> out = allocate(false);
  take = std::min(take, static_cast<size_t>(out->getBlockSize()));
  memcpy(out->getBlockStart(), buffer, take);
  out->setRange(out->getBlockStart(), out->getBlockStart() + take);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.emplace_back(reinterpret_cast<const char*>(buffer), take);
    // Kept for completeWrite; a second doWrite before completion replaces it.
    pendingWrite_ = out;
  }
  writeBegin(take);
  *length = take;
  return QovBearerErrorNone;
}

// The handle is the raw activity mask, and the flag tells whether the writable bit is set.
QovBearerError FakeConnection::doGetEventHandle(int32_t* handle, int32_t* flag) {
  maybeThrow(FakeOp::kGetEventHandle);
  *handle = static_cast<int32_t>(activity());
  *flag = (activity() & QovBearerActivityWritable) ? 1 : 0;
  return QovBearerErrorNone;
}

QovBearerError FakeConnection::doGetActivity(QovBearerActivity* mask) {
  maybeThrow(FakeOp::kGetActivity);
  return QovConnectionImpl::doGetActivity(mask);
}

QovBearerError FakeConnection::doSetActivity(QovBearerActivity bits) {
  maybeThrow(FakeOp::kSetActivity);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A scripted activity result stays in force for every later call until
    // failActivity(QovBearerErrorNone).
    if (activityResult_ != QovBearerErrorNone) return activityResult_;
  }
  return QovConnectionImpl::doSetActivity(bits);
}

QovBearerError FakeConnection::doResetActivity(QovBearerActivity bits) {
  maybeThrow(FakeOp::kResetActivity);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (activityResult_ != QovBearerErrorNone) return activityResult_;
  }
  return QovConnectionImpl::doResetActivity(bits);
}

char* FakeConnection::doGetProperty(QovBearerProperty property) {
  maybeThrow(FakeOp::kConnectionGetProperty);
  return QovConnectionImpl::doGetProperty(property);
}

QovBearerError FakeConnection::doTimerExpired() {
  maybeThrow(FakeOp::kTimerExpired);
  return QovConnectionImpl::doTimerExpired();
}

void FakeConnection::completeRead(const std::string& bytes) {
  // An empty string reports a closed connection with no buffer.
  if (bytes.empty()) {
    readEnd(nullptr, 0);
    return;
  }
  qov::RefPtr<qov::IBuffer> in = allocate(true);
  // Bytes beyond one read-pool block are dropped, not split over several completions.
  const size_t n = std::min(bytes.size(), static_cast<size_t>(in->getBlockSize()));
  memcpy(in->getBlockStart(), bytes.data(), n);
  in->setRange(in->getBlockStart(), in->getBlockStart() + n);
  readEnd(in.get(), n);
}

void FakeConnection::completeWrite(size_t count) {
  // pendingWrite_ is cleared, so a second completeWrite without a new write reports a null buffer.
  qov::RefPtr<qov::IBuffer> out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    out = pendingWrite_;
    pendingWrite_.reset();
  }
  // The range start advances by count, leaving the unwritten rest. A 100-byte write completed with
  // 60 leaves 40 in range.
  if (out) out->setRange(out->getRangeStart() + count, out->getRangeEnd());
  writeEnd(out.get(), count);
}

void FakeConnection::completeConnect(QovBearerError result) {
  connectEnd(result);
}

void FakeConnection::failNextRead(QovBearerError code) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextReadError_ = code;
}

void FakeConnection::failNextWrite(QovBearerError code) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextWriteError_ = code;
}

void FakeConnection::readSynchronously(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  synchronous_ = true;
  syncBytes_ = bytes;
}

void FakeConnection::limitWrites(size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeLimit_ = limit;
}

void FakeConnection::failActivity(QovBearerError code) {
  std::lock_guard<std::mutex> lock(mutex_);
  activityResult_ = code;
}

std::vector<FakeConnection::ReadCall> FakeConnection::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

std::vector<std::string> FakeConnection::writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

}  // namespace support

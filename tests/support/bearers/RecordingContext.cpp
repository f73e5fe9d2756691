#include "support/bearers/RecordingContext.h"

#include <utility>

namespace support {

char* RecordingContext::getCommandStringField(const char*, int32_t, size_t*) {
  return nullptr;
}

void RecordingContext::setStatus(QovBearerConnectionStatus status) {
  statuses.push_back(status);
}

void RecordingContext::setTimer(int32_t milliseconds) {
  timers.push_back(milliseconds);
}

char* RecordingContext::getBearerConfiguration() {
  return nullptr;
}

void RecordingContext::connectEnd(QovBearerError result) {
  push(Notice{Kind::kConnect, result, nullptr, 0});
}

void RecordingContext::readEnd(qov::IBuffer* buffer, size_t count) {
  push(Notice{Kind::kRead, QovBearerErrorNone, qov::RefPtr<qov::IBuffer>::retain(buffer), count});
}

void RecordingContext::writeEnd(qov::IBuffer* buffer, size_t count) {
  push(Notice{Kind::kWrite, QovBearerErrorNone, qov::RefPtr<qov::IBuffer>::retain(buffer), count});
}

QovBearerError RecordingContext::getNativeContext(void** out) {
  ++nativeContextCalls;
  *out = nullptr;
  return QovBearerErrorFailed;
}

void RecordingContext::push(Notice notice) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(notice));
  }
  changed_.notify_all();
}

size_t RecordingContext::deliver() {
  size_t ran = 0;
  for (;;) {
    Notice notice;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return ran;
      notice = std::move(queue_.front());
      queue_.pop_front();
    }
    ++ran;
    switch (notice.kind) {
      case Kind::kConnect:
        onConnectEndCallback(notice.result);
        break;
      case Kind::kRead:
        onReadEndCallback(notice.buffer.get(), notice.count);
        break;
      case Kind::kWrite:
        onWriteEndCallback(notice.buffer.get(), notice.count);
        break;
    }
  }
}

bool RecordingContext::waitQueued(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return queue_.size() >= count; });
}

size_t RecordingContext::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace support

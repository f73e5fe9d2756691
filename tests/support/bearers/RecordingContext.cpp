/*
 * Records the statuses, timers and native-context calls a bearer makes, and answers the
 * command-field and configuration requests with null. It holds the three ends in an EndQueue until
 * deliver() runs them on the calling thread.
 */
#include "support/bearers/RecordingContext.h"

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
  ends_.pushConnect(result);
}

void RecordingContext::readEnd(qov::IBuffer* buffer, size_t count) {
  ends_.pushRead(buffer, count);
}

void RecordingContext::writeEnd(qov::IBuffer* buffer, size_t count) {
  ends_.pushWrite(buffer, count);
}

QovBearerError RecordingContext::getNativeContext(void** out) {
  ++nativeContextCalls;
  *out = nullptr;
  return QovBearerErrorFailed;
}

// Hands the queue this context as the target, so each end runs through the context's own callback
// operations.
size_t RecordingContext::deliver() {
  return ends_.deliver(this);
}

bool RecordingContext::waitQueued(size_t count, std::chrono::milliseconds timeout) {
  return ends_.waitQueued(count, timeout);
}

size_t RecordingContext::queued() const {
  return ends_.queued();
}

}  // namespace support

// A bearer connection context for tests: records what the bearer asks of
// the engine, and queues the three end notices (from any thread, as the
// viewer's control-message queue does) until deliver() runs them on the
// calling thread through the context's on...Callback operations.
#ifndef SUPPORT_BEARERS_RECORDINGCONTEXT_H
#define SUPPORT_BEARERS_RECORDINGCONTEXT_H

#include <chrono>
#include <vector>

#include "bearers/loader/ConnectionContext.h"
#include "support/bearers/EndQueue.h"

namespace support {

class RecordingContext : public bearerloader::ConnectionContext {
 public:
  char* getCommandStringField(const char* name, int32_t decode, size_t* length) override;
  void setStatus(QovBearerConnectionStatus status) override;
  void setTimer(int32_t milliseconds) override;
  char* getBearerConfiguration() override;
  void connectEnd(QovBearerError result) override;
  void readEnd(qov::IBuffer* buffer, size_t count) override;
  void writeEnd(qov::IBuffer* buffer, size_t count) override;
  // Answers 11 with *out null, as a viewer given no platform context.
  QovBearerError getNativeContext(void** out) override;

  // Runs the queued notices in arrival order; returns how many ran.
  size_t deliver();
  // Waits until at least `count` notices are queued; false on time-out.
  bool waitQueued(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  size_t queued() const;

  // Viewer-thread records.
  std::vector<QovBearerConnectionStatus> statuses;
  std::vector<int32_t> timers;
  int nativeContextCalls = 0;

 private:
  EndQueue ends_;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_RECORDINGCONTEXT_H

// support::EndQueue: the bearer's three end notices queued in arrival order,
// as the viewer's control-message queue holds them, until deliver() runs
// them on the calling thread (the test's viewer thread) through a
// connection context's on...Callback operations. Pushing and waiting are
// safe from any thread; a queued read or write end holds its own reference
// to the buffer.
#ifndef SUPPORT_BEARERS_ENDQUEUE_H
#define SUPPORT_BEARERS_ENDQUEUE_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "QovBearer.h"
#include "bearers/loader/ConnectionContext.h"
#include "common/IBuffer.h"
#include "common/RefPtr.h"

namespace support {

class EndQueue {
 public:
  void pushConnect(QovBearerError result);
  void pushRead(qov::IBuffer* buffer, size_t count);
  void pushWrite(qov::IBuffer* buffer, size_t count);

  // Runs the queued ends in order through `context`, or drops them when it
  // is null; returns how many were taken. An end that throws is taken; the
  // later ones stay queued.
  size_t deliver(bearerloader::ConnectionContext* context);
  // Waits until at least `count` ends are queued; false on time-out.
  bool waitQueued(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  size_t queued() const;

 private:
  enum class Kind { kConnect, kRead, kWrite };
  struct End {
    Kind kind;
    QovBearerError result;
    qov::RefPtr<qov::IBuffer> buffer;
    size_t count;
  };

  void push(End end);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<End> queue_;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_ENDQUEUE_H

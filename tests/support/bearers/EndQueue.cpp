/*
 * Each push appends an End under the mutex and then wakes waiters. deliver() pops one end at a
 * time and calls the matching connection-context callback with the lock released, so a callback
 * may push more ends and other threads may wait meanwhile. waitQueued and queued read the size
 * under the same mutex.
 */
#include "support/bearers/EndQueue.h"

#include <utility>

namespace support {

void EndQueue::pushConnect(QovBearerError result) {
  // A connect end carries only its result, with no buffer and a count of 0.
  push(End{Kind::kConnect, result, nullptr, 0});
}

void EndQueue::pushRead(qov::IBuffer* buffer, size_t count) {
  // Read and write ends carry no error result, and RefPtr::retain gives the queued end its own
  // reference to the buffer.
  push(End{Kind::kRead, QovBearerErrorNone, qov::RefPtr<qov::IBuffer>::retain(buffer), count});
}

void EndQueue::pushWrite(qov::IBuffer* buffer, size_t count) {
  push(End{Kind::kWrite, QovBearerErrorNone, qov::RefPtr<qov::IBuffer>::retain(buffer), count});
}

void EndQueue::push(End end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(end));
  }
  // Waiters are notified after the lock is released, so a woken waiter does not block on it.
  changed_.notify_all();
}

size_t EndQueue::deliver(bearerloader::ConnectionContext* context) {
  size_t taken = 0;
  for (;;) {
    End end;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Returns how many ends were taken so far, which is 0 if the queue was already empty.
      if (queue_.empty()) return taken;
      end = std::move(queue_.front());
      // Popping before the callback means an end whose callback throws has already left the queue,
      // while later ends stay queued.
      queue_.pop_front();
    }
    ++taken;
    // With no context the end is dropped but still counted as taken.
    if (!context) continue;
    switch (end.kind) {
      case Kind::kConnect:
        context->onConnectEndCallback(end.result);
        break;
      case Kind::kRead:
        context->onReadEndCallback(end.buffer.get(), end.count);
        break;
      case Kind::kWrite:
        context->onWriteEndCallback(end.buffer.get(), end.count);
        break;
    }
  }
}

bool EndQueue::waitQueued(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for with a predicate returns the predicate's value, so the result is false only when the
  // time-out passes with fewer than count ends queued.
  return changed_.wait_for(lock, timeout, [&] { return queue_.size() >= count; });
}

size_t EndQueue::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace support

// support::ViewerThreadRunner: the viewer thread of a test. Built on the
// thread that plays the viewer thread, it gives that thread its timer
// manager (on an injected clock, or the system clock) and runs, as the
// viewer's loop will, the bearer ends queued in a QueuedBearerCallbacks and
// the thread's due timers, waiting on both in between.
//
// Only one per thread; it must outlive every timer started on it (every
// BearerSocket of the test). Exceptions from an end or a timer pass out.
#ifndef SUPPORT_BEARERS_VIEWERTHREADRUNNER_H
#define SUPPORT_BEARERS_VIEWERTHREADRUNNER_H

#include <chrono>
#include <functional>

#include "plat/TimerManager.h"
#include "support/bearers/QueuedBearerCallbacks.h"

namespace support {

class ViewerThreadRunner {
 public:
  // `clock` null means the system clock; neither is owned.
  explicit ViewerThreadRunner(QueuedBearerCallbacks& callbacks,
                              plat::TimerManager::Clock* clock = nullptr);

  ViewerThreadRunner(const ViewerThreadRunner&) = delete;
  ViewerThreadRunner& operator=(const ViewerThreadRunner&) = delete;

  // Runs every queued end, then the due timers; returns the number of ends.
  size_t runOnce();
  // Runs until `done` holds, waiting for ends and timers in between; false
  // when `timeout` passes first.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the next end (at most `timeout`) and runs; false when none
  // came.
  bool runNext(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  plat::TimerManager& timers() { return timers_; }

 private:
  QueuedBearerCallbacks& callbacks_;
  plat::TimerManager timers_;
  // What the last processTimers() gave: 0 after firing, else the ms to the
  // next deadline or -1.
  int timerWait_ = -1;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_VIEWERTHREADRUNNER_H

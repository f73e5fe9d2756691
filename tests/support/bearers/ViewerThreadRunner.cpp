/*
 * Drives a test's viewer thread. Each pass delivers the queued ends, then fires the due timers and
 * keeps how long until the next one, which bounds how long the loop sleeps waiting for more ends.
 */
#include "support/bearers/ViewerThreadRunner.h"

#include <algorithm>

namespace support {

ViewerThreadRunner::ViewerThreadRunner(QueuedBearerCallbacks& callbacks,
                                       plat::TimerManager::Clock* clock)
    : callbacks_(callbacks), timers_(nullptr, clock) {}

size_t ViewerThreadRunner::runOnce() {
  const size_t ran = callbacks_.deliver();
  timerWait_ = timers_.processTimers();
  return ran;
}

bool ViewerThreadRunner::runUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runOnce();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // A timer due in 5 ms caps the wait at 6 ms, while -1 (no timer) leaves the full remaining
    // time; an end queued meanwhile cuts the wait short.
    if (timerWait_ >= 0) wait = std::min(wait, std::chrono::milliseconds(timerWait_ + 1));
    callbacks_.ends().waitQueued(1, wait);
  }
}

bool ViewerThreadRunner::runNext(std::chrono::milliseconds timeout) {
  if (!callbacks_.ends().waitQueued(1, timeout)) return false;
  runOnce();
  return true;
}

}  // namespace support

/*
 * Implements the two clocks: the system one turns CLOCK_MONOTONIC into microseconds, and the
 * manual one is an atomic counter that only moves forward.
 */
#include "pp/TickClock.h"

#include <time.h>

namespace pp {

namespace {

class MonotonicClock : public TickClock {
 public:
  std::int64_t nowMicroseconds() const override {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // cannot fail for this clock id
    // Seconds and nanoseconds fold into microseconds: 2 s and 1500999 ns give 2001500.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  }
};

}  // namespace

std::shared_ptr<const TickClock> TickClock::monotonic() {
  static const std::shared_ptr<const TickClock> clock = std::make_shared<MonotonicClock>();
  return clock;
}

std::int64_t ManualTickClock::nowMicroseconds() const {
  return mNow.load();
}

void ManualTickClock::advanceMs(std::int64_t ms) {
  advanceMicroseconds(ms * 1000);
}

void ManualTickClock::advanceMicroseconds(std::int64_t microseconds) {
  // A zero or negative step is ignored, so manual time never goes back.
  if (microseconds > 0) mNow.fetch_add(microseconds);
}

}  // namespace pp

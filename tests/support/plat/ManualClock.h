// support::ManualClock: a timer-manager clock that moves only when the test
// moves it, so timer tests never sleep. Readings start at an arbitrary
// fixed time. One thread.
#ifndef SUPPORT_PLAT_MANUALCLOCK_H
#define SUPPORT_PLAT_MANUALCLOCK_H

#include <cstdint>

#include "plat/TimeTicks.h"
#include "plat/TimerManager.h"

namespace support {

class ManualClock : public plat::TimerManager::Clock {
 public:
  static constexpr int64_t kStart = plat::kTicksAt1970 + 17000000000000000LL;

  int64_t now() override { return ticks_; }
  void advanceMs(int64_t ms) { ticks_ += ms * plat::kTicksPerMs; }
  void advanceTicks(int64_t ticks) { ticks_ += ticks; }
  // The time as milliseconds after the start.
  void setMs(int64_t ms) { ticks_ = kStart + ms * plat::kTicksPerMs; }
  int64_t ms() const { return (ticks_ - kStart) / plat::kTicksPerMs; }

 private:
  int64_t ticks_ = kStart;
};

}  // namespace support

#endif  // SUPPORT_PLAT_MANUALCLOCK_H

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
  int64_t now() override { return ticks_; }
  void advanceMs(int64_t ms) { ticks_ += ms * plat::kTicksPerMs; }

 private:
  int64_t ticks_ = plat::kTicksAt1970 + 17000000000000000LL;
};

}  // namespace support

#endif  // SUPPORT_PLAT_MANUALCLOCK_H

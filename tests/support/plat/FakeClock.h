// support::FakeClock: a plat::TimerManager::Clock that moves only when the
// test says so, for timers and anything else that reads 100-ns ticks.
//
//   support::FakeClock clock;
//   plat::TimerManager timers(nullptr, &clock);
//   clock.setMs(375);
//   timers.processTimers();   // fires what is due at 375 ms
//
// Times are milliseconds after an arbitrary fixed start. One thread.
#ifndef SUPPORT_PLAT_FAKECLOCK_H
#define SUPPORT_PLAT_FAKECLOCK_H

#include <cstdint>

#include "plat/TimeTicks.h"
#include "plat/TimerManager.h"

namespace support {

class FakeClock : public plat::TimerManager::Clock {
 public:
  static constexpr int64_t kStart = plat::kTicksAt1970 + 17000000000000000LL;

  int64_t now() override { return ticks_; }

  // The time, in milliseconds after the start.
  void setMs(int64_t ms) { ticks_ = kStart + ms * plat::kTicksPerMs; }
  void advanceMs(int64_t ms) { ticks_ += ms * plat::kTicksPerMs; }
  void advanceTicks(int64_t ticks) { ticks_ += ticks; }
  int64_t ms() const { return (ticks_ - kStart) / plat::kTicksPerMs; }

 private:
  int64_t ticks_ = kStart;
};

}  // namespace support

#endif  // SUPPORT_PLAT_FAKECLOCK_H

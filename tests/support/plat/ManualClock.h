// support::ManualClock: the tests' timer-manager clock. It moves only when
// the test moves it, so timer tests never sleep. Readings start at an
// arbitrary fixed time and may be taken from any thread; a subclass hears
// of every move (moved()), as SessionClock does to wake a viewer thread.
#ifndef SUPPORT_PLAT_MANUALCLOCK_H
#define SUPPORT_PLAT_MANUALCLOCK_H

#include <atomic>
#include <cstdint>

#include "plat/TimeTicks.h"
#include "plat/TimerManager.h"

namespace support {

class ManualClock : public plat::TimerManager::Clock {
 public:
  static constexpr int64_t kStart = plat::kTicksAt1970 + 17000000000000000LL;

  int64_t now() override { return ticks_.load(); }
  void advanceMs(int64_t ms) { advanceTicks(ms * plat::kTicksPerMs); }
  void advanceTicks(int64_t ticks) {
    ticks_ += ticks;
    moved();
  }
  // The time as milliseconds after the start.
  void setMs(int64_t ms) {
    ticks_ = kStart + ms * plat::kTicksPerMs;
    moved();
  }
  int64_t ms() const { return (ticks_.load() - kStart) / plat::kTicksPerMs; }

 protected:
  // Called after every move, on the thread that moved the clock.
  virtual void moved() {}

 private:
  std::atomic<int64_t> ticks_{kStart};
};

}  // namespace support

#endif  // SUPPORT_PLAT_MANUALCLOCK_H

// The main-thread loop's time source for delays and run limits: a monotonic
// count of microseconds from an arbitrary start, never set back.
//
// TickClock::monotonic() reads the system's monotonic clock. A ManualTickClock
// only moves when told to, so tests decide when a delayed call falls due
// without sleeping. Both are safe from any thread.
#ifndef PP_TICKCLOCK_H
#define PP_TICKCLOCK_H

#include <atomic>
#include <cstdint>
#include <memory>

namespace pp {

class TickClock {
 public:
  virtual ~TickClock() = default;

  virtual std::int64_t nowMicroseconds() const = 0;

  // The system's monotonic clock (one shared instance).
  static std::shared_ptr<const TickClock> monotonic();
};

class ManualTickClock : public TickClock {
 public:
  // Starts at 0.
  ManualTickClock() = default;

  std::int64_t nowMicroseconds() const override;

  // Moves the time forward. A loop blocked in a run function does not notice
  // until it wakes: call MainLoop::wakeUp after advancing from another thread.
  void advanceMs(std::int64_t ms);
  void advanceMicroseconds(std::int64_t microseconds);

 private:
  std::atomic<std::int64_t> mNow{0};
};

}  // namespace pp

#endif  // PP_TICKCLOCK_H

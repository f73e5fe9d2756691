// The session library's time source: a front object over a platform clock
// held by a shared pointer. The default clock reads the wall clock;
// monotonic() reads a clock that never goes back, for measuring durations.
// Copies share one platform clock.
//
// Every condition variable owns a Clock (see ConditionVariable.h): it sets the
// deadline, performs the timed platform wait and measures how long the wait
// took. A condition variable given a Clock over a test clock therefore waits
// in the test's time, not the wall clock's.
//
// Safe from any thread.
#ifndef THREAD_CLOCK_H
#define THREAD_CLOCK_H

#include <memory>

#include "thread/TimeProvider.h"

namespace thread {

namespace posix {
class Clock;
}

class Clock : public TimeProvider {
 public:
  // The wall clock.
  Clock();
  // The platform's monotonic clock.
  static Clock monotonic();
  // Another platform clock (a test's); an empty one throws util::Exception
  // ("Clock").
  explicit Clock(std::shared_ptr<const posix::Clock> platformClock);

  TimePoint getCurrentTime() const override;

  // The shared platform clock (for the condition variable's timed wait).
  const posix::Clock& getPlatformClock() const { return *mImplementation; }

 private:
  std::shared_ptr<const posix::Clock> mImplementation;
};

}  // namespace thread

#endif  // THREAD_CLOCK_H

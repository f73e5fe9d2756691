// The session library's time source: a front object over a TimeProvider held
// by a shared pointer. The default clock reads the platform wall clock;
// copies share one provider.
//
// Every condition variable owns a Clock (see ConditionVariable.h): it decides
// the deadline and measures how long a wait took. Giving a condition variable
// a Clock over another provider is how tests decide, without sleeping, what
// elapsed time a wait sees.
//
// Safe from any thread.
#ifndef THREAD_CLOCK_H
#define THREAD_CLOCK_H

#include <memory>

#include "thread/TimeProvider.h"

namespace thread {

class Clock : public TimeProvider {
 public:
  // The platform wall clock.
  Clock();
  // Reads `provider`; an empty one throws util::Exception ("Clock").
  explicit Clock(std::shared_ptr<const TimeProvider> provider);

  TimePoint getCurrentTime() const override;

 private:
  const std::shared_ptr<const TimeProvider> mProvider;
};

}  // namespace thread

#endif  // THREAD_CLOCK_H

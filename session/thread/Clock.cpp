/*
 * Builds thread::Clock front objects over shared platform clocks and forwards each time read to
 * the held platform clock.
 */
#include "thread/Clock.h"

#include "thread/posix/Clock.h"
#include "thread/posix/MonotonicClock.h"
#include "util/Exception.h"

namespace thread {

Clock::Clock() : mImplementation(std::make_shared<posix::Clock>()) {}

Clock Clock::monotonic() {
  return Clock(std::make_shared<posix::MonotonicClock>());
}

Clock::Clock(std::shared_ptr<const posix::Clock> platformClock)
    : mImplementation(std::move(platformClock)) {
  // Rejecting an empty pointer here lets getCurrentTime and getPlatformClock dereference without a
  // check.
  if (!mImplementation) UTIL_THROW(util::Exception);
}

TimePoint Clock::getCurrentTime() const {
  return mImplementation->getCurrentTime();
}

}  // namespace thread

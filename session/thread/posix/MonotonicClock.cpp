/*
 * Reads the monotonic clock as seconds and microseconds, and times condition waits against that
 * same clock, so deadlines built from its readings stay consistent.
 */
#include "thread/posix/MonotonicClock.h"

#include <time.h>

#include "util/Assertion.h"
#include "util/Exception.h"

namespace thread {
namespace posix {

TimePoint MonotonicClock::getCurrentTime() const {
  struct timespec now = {};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) UTIL_THROW(util::Exception);
  UTIL_FATAL_CHECK(now.tv_sec >= 0);
  UTIL_FATAL_CHECK(now.tv_nsec >= 0);
  // Nanoseconds truncate to microseconds: 1,999,999 ns becomes 1999.
  return TimePoint(static_cast<std::uint32_t>(now.tv_sec),
                   static_cast<std::uint32_t>(now.tv_nsec / 1000));
}

int MonotonicClock::waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                              const struct timespec& deadline) const {
  return pthread_cond_clockwait(condition, mutex, CLOCK_MONOTONIC, &deadline);
}

}  // namespace posix
}  // namespace thread

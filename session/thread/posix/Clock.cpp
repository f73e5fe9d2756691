/*
 * Reads the time of day as a TimePoint. It sends timed waits and notifications on pthread
 * conditions through virtual methods, so a derived clock can replace both.
 */
#include "thread/posix/Clock.h"

#include <sys/time.h>

#include "util/Assertion.h"
#include "util/Exception.h"

namespace thread {
namespace posix {

TimePoint Clock::getCurrentTime() const {
  struct timeval currentTime = {};
  if (gettimeofday(&currentTime, nullptr) != 0) UTIL_THROW(util::Exception);
  // The unsigned TimePoint fields cannot hold negative values, so negative ones are a fatal check.
  UTIL_FATAL_CHECK(currentTime.tv_sec >= 0);
  UTIL_FATAL_CHECK(currentTime.tv_usec >= 0);
  return TimePoint(static_cast<std::uint32_t>(currentTime.tv_sec),
                   static_cast<std::uint32_t>(currentTime.tv_usec));
}

int Clock::waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                     const struct timespec& deadline) const {
  return pthread_cond_timedwait(condition, mutex, &deadline);
}

int Clock::notify(pthread_cond_t* condition, bool all) const {
  return all ? pthread_cond_broadcast(condition) : pthread_cond_signal(condition);
}

}  // namespace posix
}  // namespace thread

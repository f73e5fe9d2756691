// The platform's monotonic clock: time since an arbitrary start that never
// goes back, whatever is done to the time of day. Elapsed times read on it
// (a connection's duration) cannot come out negative.
//
// Timed waits measured on it wait on the same clock. Safe from any thread.
#ifndef THREAD_POSIX_MONOTONICCLOCK_H
#define THREAD_POSIX_MONOTONICCLOCK_H

#include "thread/posix/Clock.h"

namespace thread {
namespace posix {

class MonotonicClock : public Clock {
 public:
  // Throws util::Exception ("getCurrentTime") when the clock cannot be read.
  TimePoint getCurrentTime() const override;
  // `deadline` is a reading of this clock.
  int waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                const struct timespec& deadline) const override;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_MONOTONICCLOCK_H

// The platform wall clock (time of day), and the timed platform wait measured
// on it.
//
// A test clock derives from it to decide both what the time is and when a
// timed wait's deadline has come (see tests/support/thread/FakeClock.h).
#ifndef THREAD_POSIX_CLOCK_H
#define THREAD_POSIX_CLOCK_H

#include <pthread.h>
#include <time.h>

#include "thread/TimeProvider.h"

namespace thread {
namespace posix {

class Clock : public TimeProvider {
 public:
  // Throws util::Exception ("getCurrentTime") when the time of day cannot be
  // read. Seconds are kept to 32 unsigned bits.
  TimePoint getCurrentTime() const override;

  // Blocks on `condition`, releasing `mutex` (held once by the caller) until
  // notified or until this clock reaches `deadline`; the mutex is held again
  // on return. Returns 0 when woken (possibly spuriously), ETIMEDOUT when the
  // deadline has passed, or another platform error. The wall clock waits with
  // pthread_cond_timedwait.
  virtual int waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                        const struct timespec& deadline) const;
  // Wakes one waiter on `condition` (every waiter when `all`), as
  // pthread_cond_signal / pthread_cond_broadcast do; returns their result.
  // Every notification of a condition waited on through this clock goes
  // here, so a test clock sees the wake-ups its own waits must not miss.
  virtual int notify(pthread_cond_t* condition, bool all) const;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_CLOCK_H

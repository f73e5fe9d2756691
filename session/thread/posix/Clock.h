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

  // Told before `condition` is signalled or broadcast. The wall clock needs
  // nothing; a test clock that polls inside waitUntil uses it to tell a real
  // wake-up from its own poll timing out at the same moment.
  virtual void notifying(const pthread_cond_t* /*condition*/) const {}
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_CLOCK_H

// A condition to wait on with a mutex of type M, and to notify.
//
// The caller of wait holds the mutex, locked exactly once (a recursive mutex
// locked twice would stay held during the wait); it is released during the
// wait and held again when wait returns or throws.
#ifndef THREAD_WAITABLEANDNOTIFYABLE_H
#define THREAD_WAITABLEANDNOTIFYABLE_H

#include <cstdint>

namespace thread {

template <typename M>
class WaitableAndNotifyable {
 public:
  virtual ~WaitableAndNotifyable() = default;

  // Waits until notified (or a spurious wake-up); never times out. Returns the
  // milliseconds that passed, like the timed form with kNoLimit.
  virtual std::uint32_t wait(M& mutex) = 0;
  // Waits until notified or until `limitMs` has passed (kNoLimit: no limit).
  // Returns the milliseconds that passed, always below the limit, or 0 when
  // the clock jumped; throws thread::TimeoutException when the limit was
  // reached. Callers loop on their own predicate.
  virtual std::uint32_t wait(M& mutex, std::uint32_t limitMs) = 0;
  // Wakes one waiter.
  virtual void notify() = 0;
  // Wakes every waiter.
  virtual void notifyAll() = 0;
};

}  // namespace thread

#endif  // THREAD_WAITABLEANDNOTIFYABLE_H

// The session library's condition variable: a front object over a
// posix::ConditionVariable held by a shared pointer; copies share one
// platform condition (futures of one creator share their creator's).
// Safe from any thread.
//
// The timed wait, wait(mutex, limitMs):
//   - reads the clock before and after the platform wait; a limit of kNoLimit
//     waits without a deadline;
//   - if the second reading is earlier than the first (the clock went back),
//     the wait counts as having taken 0 ms;
//   - elapsed below the limit: returns the elapsed milliseconds (a
//     notification, a spurious wake-up, a clock set back);
//   - elapsed at or past the limit by at most 1000 ms: throws
//     thread::TimeoutException ("wait") with the mutex held again;
//   - elapsed past the limit by more than 1000 ms (the clock jumped forward):
//     returns 0;
//   - readings more than 4294966 s apart: writes an "Error" line ("wait") and
//     returns 0.
// So a normal return is always below the limit, and only a wait that ran to
// its limit on a steady clock throws. Callers loop on their own predicate.
// Platform failures throw util::Exception ("wait", "notify", "notifyAll").
//
// The caller holds the mutex, locked exactly once, when it calls wait.
//
// The deadline is the first reading plus the limit, on the condition's Clock,
// which also performs the timed platform wait. Tests give the condition a
// Clock over a test clock and so decide, without sleeping, both when a wait
// ends and what elapsed time it sees.
#ifndef THREAD_CONDITIONVARIABLE_H
#define THREAD_CONDITIONVARIABLE_H

#include <cstdint>
#include <memory>

#include "thread/Clock.h"
#include "thread/Mutex.h"
#include "thread/WaitableAndNotifyable.h"

namespace thread {

namespace posix {
class ConditionVariable;
}

class ConditionVariable : public WaitableAndNotifyable<Mutex> {
 public:
  // Measures its waits with the wall clock, or with `clock`. Throws
  // util::Exception ("ConditionVariable") when the platform condition cannot
  // be made.
  ConditionVariable();
  explicit ConditionVariable(const Clock& clock);

  std::uint32_t wait(Mutex& mutex) override;
  std::uint32_t wait(Mutex& mutex, std::uint32_t limitMs) override;
  void notify() override;
  void notifyAll() override;

 private:
  std::shared_ptr<posix::ConditionVariable> mImplementation;
};

}  // namespace thread

#endif  // THREAD_CONDITIONVARIABLE_H

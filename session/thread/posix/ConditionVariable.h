// A POSIX condition variable with the session library's timed wait. Used
// through thread::ConditionVariable, which documents the wait rule.
#ifndef THREAD_POSIX_CONDITIONVARIABLE_H
#define THREAD_POSIX_CONDITIONVARIABLE_H

#include <pthread.h>

#include <cstdint>

#include "thread/Clock.h"
#include "thread/WaitableAndNotifyable.h"
#include "thread/posix/Mutex.h"
#include "util/Uncopyable.h"

namespace thread {
namespace posix {

class ConditionVariable : public WaitableAndNotifyable<Mutex>, public util::Uncopyable {
 public:
  // Measures and performs its timed waits with `clock`. Throws util::Exception
  // ("ConditionVariable") when the platform condition cannot be made.
  explicit ConditionVariable(const thread::Clock& clock = thread::Clock());
  // A failure to destroy is written as an "Error" line with its code.
  ~ConditionVariable() override;

  std::uint32_t wait(Mutex& mutex) override;
  std::uint32_t wait(Mutex& mutex, std::uint32_t limitMs) override;
  void notify() override;
  void notifyAll() override;

 private:
  pthread_cond_t mCondition;
  const thread::Clock mClock;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_CONDITIONVARIABLE_H

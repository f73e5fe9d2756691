// A POSIX condition variable used with qov::Mutex. Safe from any thread.
//
// There is no timed wait. Waiters loop on their own condition, since a wait
// may return without a notification. Failing POSIX calls are throwing
// checks ("ConditionVariable", "wait", "notifyOne", "notifyAll"); the
// destructor only writes the error line.
#ifndef QOV_CONDITIONVARIABLE_H
#define QOV_CONDITIONVARIABLE_H

#include <pthread.h>

#include "common/Mutex.h"
#include "common/Uncopyable.h"

namespace qov {

class ConditionVariable : private Uncopyable {
 public:
  ConditionVariable();
  ~ConditionVariable() override;

  // Releases `mutex` (which the caller holds exactly once), waits for a
  // notification, and holds `mutex` again on return.
  void wait(Mutex& mutex);
  // Wakes one waiter, if any.
  void notifyOne();
  // Wakes every waiter; does nothing when there is none.
  void notifyAll();

 private:
  pthread_cond_t cond_;
};

}  // namespace qov

#endif  // QOV_CONDITIONVARIABLE_H

// qovviewersdk::NaclSemaphore: the counting semaphore the viewer thread
// sleeps on. Its count and its lock belong to the control-message queue:
// the semaphore borrows the queue's mutex, and the count says how many
// queued messages have not been serviced yet. Posting wakes the sleeper
// only when the count leaves 0; waiting never takes counts away (servicing
// the queue does).
//
// Timed waits run on the monotonic clock, so setting the system time
// neither stalls nor hurries the viewer thread's timers.
//
// Thread rule: post, clear, take and count are called with the borrowed
// mutex held; wait and timedWait take it themselves. Safe from any thread
// under that rule. The mutex must outlive the semaphore.
#ifndef QOVVIEWERSDK_NACLSEMAPHORE_H
#define QOVVIEWERSDK_NACLSEMAPHORE_H

#include <pthread.h>

#include <cstdint>

#include "common/Uncopyable.h"

namespace qovviewersdk {

class NaclSemaphore : public qov::Uncopyable {
 public:
  // Results of wait() and timedWait().
  enum WaitResult { kSignalled = 1, kTimedOut = 2, kFailed = 3 };

  // Count `initialCount` (0 for the queue; not negative). A null mutex or a
  // failing condition-variable set-up is a throwing check
  // (qov::AssertionFailureException, "NaclSemaphore").
  explicit NaclSemaphore(pthread_mutex_t* mutex, int32_t initialCount = 0);
  // A failing condition-variable release writes an error line
  // ("~NaclSemaphore"); never throws.
  ~NaclSemaphore() override;

  // Adds one, waking the waiters when the count was 0. False, changing
  // nothing, at 2147483647 or when the wake fails.
  bool post();
  void clear() { count_ = 0; }
  // Takes one when the count is positive; false when it is 0.
  bool take();
  int32_t count() const { return count_; }

  // Blocks until the count is not 0 and stores it in *count (not
  // decreased): kSignalled, or kFailed for a null count or a failing lock
  // or wait.
  int wait(int32_t* count);
  // As wait(), for at most `milliseconds`: 0 polls. kTimedOut when the time
  // ran out with the count still 0; kFailed also for a negative time. The
  // count is stored whatever the result, when the pointer is not null.
  int timedWait(int32_t milliseconds, int32_t* count);

 private:
  pthread_mutex_t* const mutex_;
  pthread_cond_t cond_;
  int32_t count_;  // guarded by *mutex_
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_NACLSEMAPHORE_H

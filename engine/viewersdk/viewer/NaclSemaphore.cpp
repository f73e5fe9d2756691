/*
 * Builds the counting semaphore on a condition variable and the borrowed mutex: post() and take()
 * change the count under the caller's lock, while wait() and timedWait() lock it themselves and
 * report the count without taking any.
 */
#include "viewersdk/viewer/NaclSemaphore.h"

#include <time.h>

#include <cerrno>
#include <climits>

#include "common/AssertionFailureException.h"

namespace qovviewersdk {

NaclSemaphore::NaclSemaphore(pthread_mutex_t* mutex, int32_t initialCount)
    : mutex_(mutex), count_(initialCount) {
  if (!mutex_ || initialCount < 0) qov::failAssertion(__FILE__, __LINE__, "NaclSemaphore");
  // Binding the condition variable to the monotonic clock makes it measure the deadline
  // timedWait() builds from clock_gettime(CLOCK_MONOTONIC).
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0)
    qov::failAssertion(__FILE__, __LINE__, "NaclSemaphore");
  const bool ok = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                  pthread_cond_init(&cond_, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!ok) qov::failAssertion(__FILE__, __LINE__, "NaclSemaphore");
}

NaclSemaphore::~NaclSemaphore() {
  if (pthread_cond_destroy(&cond_) != 0)
    qov::writeErrorLine(__FILE__, __LINE__, "~NaclSemaphore", "Assertion Failure");
}

bool NaclSemaphore::post() {
  if (count_ == INT32_MAX) return false;
  // Waiters sleep only while the count is 0, so only the step from 0 to 1 needs a broadcast.
  if (count_ == 0 && pthread_cond_broadcast(&cond_) != 0) return false;
  ++count_;
  return true;
}

bool NaclSemaphore::take() {
  if (count_ <= 0) return false;
  --count_;
  return true;
}

int NaclSemaphore::wait(int32_t* count) {
  if (!count) return kFailed;
  if (pthread_mutex_lock(mutex_) != 0) return kFailed;
  int result = kSignalled;
  // The loop rechecks the count after each wake, which may come with the count still 0.
  while (count_ == 0) {
    if (pthread_cond_wait(&cond_, mutex_) != 0) {
      result = kFailed;
      break;
    }
  }
  *count = count_;
  if (pthread_mutex_unlock(mutex_) != 0) result = kFailed;
  return result;
}

int NaclSemaphore::timedWait(int32_t milliseconds, int32_t* count) {
  if (!count || milliseconds < 0) return kFailed;
  if (pthread_mutex_lock(mutex_) != 0) return kFailed;
  int result = kSignalled;
  if (milliseconds == 0) {
    if (count_ == 0) result = kTimedOut;
  } else {
    struct timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
      result = kFailed;
    } else {
      // E.g. 1500 ms from tv_nsec 700000000: one second is added and tv_nsec becomes 1200000000,
      // which the carry turns into one more second and 200000000.
      deadline.tv_sec += milliseconds / 1000;
      deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      while (count_ == 0) {
        const int rc = pthread_cond_timedwait(&cond_, mutex_, &deadline);
        if (rc == ETIMEDOUT) {
          // A post may land just as time runs out, so the count decides, not the return code.
          if (count_ == 0) result = kTimedOut;
          break;
        }
        if (rc != 0) {
          result = kFailed;
          break;
        }
      }
    }
  }
  *count = count_;
  if (pthread_mutex_unlock(mutex_) != 0) result = kFailed;
  return result;
}

}  // namespace qovviewersdk

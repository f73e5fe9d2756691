#include "thread/posix/ConditionVariable.h"

#include <errno.h>
#include <time.h>

#include <stdexcept>

#include "thread/Limits.h"
#include "thread/TimeoutException.h"
#include "thread/posix/Clock.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace thread {
namespace posix {

namespace {

// A wait that overshoots its limit by more than this was not a time-out but a
// clock set forward meanwhile.
constexpr std::uint32_t kOvershootToleranceMs = 1000;

// start + limitMs, in 64 bits: a limit near kNoLimit times 1000 does not fit
// 32 bits.
struct timespec deadlineAfter(const TimePoint& start, std::uint32_t limitMs) {
  const std::uint64_t microSeconds =
      std::uint64_t{limitMs} * TimePoint::kMicroSecondsPerMilliSecond + start.getMicroSeconds();
  struct timespec deadline = {};
  deadline.tv_sec = static_cast<time_t>(start.getSeconds()) +
                    static_cast<time_t>(microSeconds / TimePoint::getMicroSecondsPerSecond());
  deadline.tv_nsec = static_cast<long>(microSeconds % TimePoint::getMicroSecondsPerSecond()) * 1000;
  return deadline;
}

}  // namespace

ConditionVariable::ConditionVariable(const thread::Clock& clock) : mClock(clock) {
  if (pthread_cond_init(&mCondition, nullptr) != 0) UTIL_THROW(util::Exception);
}

ConditionVariable::~ConditionVariable() {
  const int result = pthread_cond_destroy(&mCondition);
  if (result != 0) UTIL_LOG(util::kTagSession, util::kLevelError, result);
}

std::uint32_t ConditionVariable::wait(Mutex& mutex) {
  return wait(mutex, kNoLimit);
}

std::uint32_t ConditionVariable::wait(Mutex& mutex, std::uint32_t limitMs) {
  TimePoint start = mClock.getCurrentTime();
  if (limitMs == kNoLimit) {
    if (pthread_cond_wait(&mCondition, mutex.getPlatformMutex()) != 0) {
      UTIL_THROW(util::Exception);
    }
  } else {
    const struct timespec deadline = deadlineAfter(start, limitMs);
    const int result =
        mClock.getPlatformClock().waitUntil(&mCondition, mutex.getPlatformMutex(), deadline);
    // Whether the limit ran out is decided from the clock below.
    if (result != 0 && result != ETIMEDOUT) UTIL_THROW(util::Exception);
  }

  const TimePoint end = mClock.getCurrentTime();
  if (end < start) start = end;  // the clock went back

  std::uint32_t elapsedMs;
  try {
    elapsedMs = end.calculateElapsedTimeMs(start);
  } catch (const std::overflow_error& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
    return 0;
  }
  if (elapsedMs < limitMs) return elapsedMs;
  if (elapsedMs - limitMs <= kOvershootToleranceMs) UTIL_THROW(TimeoutException);
  return 0;  // the clock jumped forward past the limit
}

void ConditionVariable::notify() {
  if (mClock.getPlatformClock().notify(&mCondition, false) != 0) UTIL_THROW(util::Exception);
}

void ConditionVariable::notifyAll() {
  if (mClock.getPlatformClock().notify(&mCondition, true) != 0) UTIL_THROW(util::Exception);
}

}  // namespace posix
}  // namespace thread

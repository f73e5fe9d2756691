/*
 * Implements the fake clock: readings come from a scripted queue or a settable time, and timed
 * waits on platform condition variables poll the wall clock every millisecond until the virtual
 * time reaches the deadline or a notification arrives. One mutex guards the time, script, read and
 * waiter counts and the per-condition notification counts. notify bumps a condition's count before
 * waking it, which lets a waiter tell a real wake-up from a poll that timed out.
 */
#include "support/thread/FakeClock.h"

#include <errno.h>
#include <time.h>

namespace support {

namespace {

// How often a waiter in virtual time looks at the clock again.
constexpr long kPollNanoSeconds = 1000000;

// Wall-clock now plus 1 ms, carried into seconds: tv_nsec 999,500,000 becomes 1,000,500,000, so
// one second is added and 500,000 ns remain.
struct timespec wallClockAfterPoll() {
  struct timespec when = {};
  clock_gettime(CLOCK_REALTIME, &when);
  when.tv_nsec += kPollNanoSeconds;
  if (when.tv_nsec >= 1000000000L) {
    when.tv_sec += 1;
    when.tv_nsec -= 1000000000L;
  }
  return when;
}

}  // namespace

FakeClock::FakeClock(thread::TimePoint now) : mNow(now) {}

std::shared_ptr<FakeClock> FakeClock::create(thread::TimePoint now) {
  return std::make_shared<FakeClock>(now);
}

thread::Clock FakeClock::clockOver(const std::shared_ptr<FakeClock>& fake) {
  return thread::Clock(fake);
}

thread::TimePoint FakeClock::getCurrentTime() const {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mReadCount;
  // A scripted reading replaces mNow, so after the script runs out readings stay at its last
  // value.
  if (!mScript.empty()) {
    mNow = mScript.front();
    mScript.pop_front();
  }
  return mNow;
}

bool FakeClock::reached(const struct timespec& deadline) const {
  // Any queued reading makes the wait time out at once, leaving the caller's next reading to
  // decide.
  if (!mScript.empty()) return true;  // scripted readings decide
  const long long nowUs =
      static_cast<long long>(mNow.getSeconds()) * 1000000 + mNow.getMicroSeconds();
  // Nanoseconds are truncated to microseconds: 1001 s and 500,999 ns compare as 1,001,000,500 us.
  const long long deadlineUs =
      static_cast<long long>(deadline.tv_sec) * 1000000 + deadline.tv_nsec / 1000;
  return nowUs >= deadlineUs;
}

int FakeClock::waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                         const struct timespec& deadline) const {
  std::uint64_t notifications;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Checked before counting as a waiter, so a past deadline returns without releasing the
    // caller's mutex.
    if (reached(deadline)) return ETIMEDOUT;
    notifications = mNotifications[condition];
    ++mWaiters;
    mWaitersChanged.notify_all();
  }
  int result;
  for (;;) {
    const struct timespec poll = wallClockAfterPoll();
    // Each poll releases and retakes the caller's mutex, so other threads can move between polls;
    // mMutex is then taken while the caller's mutex is held.
    result = pthread_cond_timedwait(condition, mutex, &poll);
    if (result != ETIMEDOUT) break;  // woken, or a platform error
    std::lock_guard<std::mutex> lock(mMutex);
    if (reached(deadline)) break;
    // Notified while the poll was ending: woken all the same.
    if (mNotifications[condition] != notifications) {
      result = 0;
      break;
    }
  }
  // Reached on every path but the early return, keeping mWaiters balanced.
  std::lock_guard<std::mutex> lock(mMutex);
  --mWaiters;
  mWaitersChanged.notify_all();
  return result;
}

int FakeClock::notify(pthread_cond_t* condition, bool all) const {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Counted before the platform notify so a waiter whose poll ends at that moment already sees
    // the new count.
    ++mNotifications[condition];
  }
  return thread::posix::Clock::notify(condition, all);
}

void FakeClock::setTime(thread::TimePoint now) {
  std::lock_guard<std::mutex> lock(mMutex);
  mNow = now;
}

void FakeClock::advanceMs(std::uint32_t ms) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Works in 64 bits and carries: 900,000 us plus 250 ms gives 1,150,000, so one second is added
  // and 150,000 us remain.
  const std::uint64_t micros = std::uint64_t{mNow.getMicroSeconds()} + std::uint64_t{ms} * 1000;
  mNow = thread::TimePoint(mNow.getSeconds() + static_cast<std::uint32_t>(micros / 1000000),
                           static_cast<std::uint32_t>(micros % 1000000));
}

void FakeClock::script(std::initializer_list<thread::TimePoint> readings) {
  std::lock_guard<std::mutex> lock(mMutex);
  mScript.insert(mScript.end(), readings.begin(), readings.end());
}

int FakeClock::getReadCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReadCount;
}

int FakeClock::getWaiterCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWaiters;
}

void FakeClock::awaitWaiters(int count) const {
  std::unique_lock<std::mutex> lock(mMutex);
  // Returns at once when enough threads already wait.
  mWaitersChanged.wait(lock, [&] { return mWaiters >= count; });
}

}  // namespace support

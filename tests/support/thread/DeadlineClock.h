// A virtual-time clock for tests of timers and delayed tasks that knows
// which deadlines its timed waits are waiting for.
//
// Times are milliseconds from the test's start. runTo(t) blocks until some
// thread is in a timed wait that ends exactly at t, then moves the clock to t:
// the test never advances the clock before the wait it means has fixed its
// deadline, so a scenario runs step by step with no sleeping and no race.
#ifndef SUPPORT_THREAD_DEADLINECLOCK_H
#define SUPPORT_THREAD_DEADLINECLOCK_H

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "support/thread/FakeClock.h"
#include "thread/Clock.h"

namespace support {

class DeadlineClock : public FakeClock, public std::enable_shared_from_this<DeadlineClock> {
 public:
  static constexpr std::uint32_t kStartSeconds = 1000;

  DeadlineClock() : FakeClock(thread::TimePoint(kStartSeconds, 0)) {}

  static std::shared_ptr<DeadlineClock> create() { return std::make_shared<DeadlineClock>(); }
  // A session-library clock over this one (made with create()).
  thread::Clock clock() { return thread::Clock(shared_from_this()); }

  int waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                const struct timespec& deadline) const override {
    const std::int64_t ms = toMs(deadline);
    {
      std::lock_guard<std::mutex> lock(mDeadlineMutex);
      mDeadlines.push_back(ms);
      mDeadlinesChanged.notify_all();
    }
    const int result = FakeClock::waitUntil(condition, mutex, deadline);
    std::lock_guard<std::mutex> lock(mDeadlineMutex);
    mDeadlines.erase(std::find(mDeadlines.begin(), mDeadlines.end(), ms));
    return result;
  }

  // Blocks until some thread is in a timed wait that ends at `ms`.
  void awaitDeadline(std::int64_t ms) const {
    std::unique_lock<std::mutex> lock(mDeadlineMutex);
    mDeadlinesChanged.wait(lock, [&] {
      return std::find(mDeadlines.begin(), mDeadlines.end(), ms) != mDeadlines.end();
    });
  }

  // awaitDeadline(ms), then sets the clock there.
  void runTo(std::int64_t ms) {
    awaitDeadline(ms);
    setMs(ms);
  }

  // Sets the clock without waiting for anyone (time passing while a task
  // runs, or while nothing waits).
  void setMs(std::int64_t ms) {
    setTime(thread::TimePoint(kStartSeconds + static_cast<std::uint32_t>(ms / 1000),
                              static_cast<std::uint32_t>(ms % 1000) * 1000));
  }

  std::int64_t nowMs() const {
    const thread::TimePoint now = getCurrentTime();
    return (static_cast<std::int64_t>(now.getSeconds()) - kStartSeconds) * 1000 +
           now.getMicroSeconds() / 1000;
  }

 private:
  static std::int64_t toMs(const struct timespec& t) {
    return (static_cast<std::int64_t>(t.tv_sec) - kStartSeconds) * 1000 + t.tv_nsec / 1000000;
  }
  mutable std::mutex mDeadlineMutex;
  mutable std::condition_variable mDeadlinesChanged;
  mutable std::vector<std::int64_t> mDeadlines;
};

}  // namespace support

#endif  // SUPPORT_THREAD_DEADLINECLOCK_H

// A test clock for thread::Clock, and through it for condition variables and
// everything that waits on them (futures, queues, timers, delayed tasks). It
// decides what each reading says and when a timed wait's deadline has come.
//
// Two ways to drive it:
//   - Virtual time: the time only moves when the test calls setTime or
//     advanceMs. A timed wait blocks until notified or until the test has
//     moved the time to its deadline (the waiter notices within about a
//     millisecond). awaitWaiters lets the test move the time only once the
//     threads it expects are waiting.
//   - Scripted readings: while readings are queued, each reading takes the
//     next one and timed platform waits return at once, so the wait's outcome
//     follows from the readings alone (the time-out rule as a table).
// Untimed waits are not the clock's business: they wait for a notification.
// Readings start at 1000 s after the epoch. Safe from any thread.
#ifndef SUPPORT_THREAD_FAKECLOCK_H
#define SUPPORT_THREAD_FAKECLOCK_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>

#include "thread/Clock.h"
#include "thread/posix/Clock.h"

namespace support {

class FakeClock : public thread::posix::Clock {
 public:
  explicit FakeClock(thread::TimePoint now = thread::TimePoint(1000, 0));

  // A new FakeClock, and a thread::Clock that reads it.
  static std::shared_ptr<FakeClock> create(thread::TimePoint now = thread::TimePoint(1000, 0));
  static thread::Clock clockOver(const std::shared_ptr<FakeClock>& fake);

  // The next scripted reading if one is queued (it becomes the current time),
  // otherwise the current time.
  thread::TimePoint getCurrentTime() const override;
  int waitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex,
                const struct timespec& deadline) const override;
  // Counts the notification for the condition, then notifies.
  int notify(pthread_cond_t* condition, bool all) const override;

  void setTime(thread::TimePoint now);
  void advanceMs(std::uint32_t ms);
  // Queues readings, returned in order by the next readings.
  void script(std::initializer_list<thread::TimePoint> readings);

  // How many readings have been taken.
  int getReadCount() const;
  // How many threads are in a timed wait on this clock now.
  int getWaiterCount() const;
  // Blocks until at least `count` threads are in a timed wait on this clock.
  void awaitWaiters(int count) const;

 private:
  bool reached(const struct timespec& deadline) const;  // mMutex held

  mutable std::mutex mMutex;
  mutable std::condition_variable mWaitersChanged;
  mutable thread::TimePoint mNow;
  mutable std::deque<thread::TimePoint> mScript;
  mutable int mReadCount = 0;
  mutable int mWaiters = 0;
  // Notifications sent per condition: a virtual-time wait polls the wall
  // clock, and a notification that meets a poll's end is reported as a
  // time-out, so the wait compares this count instead.
  mutable std::map<const pthread_cond_t*, std::uint64_t> mNotifications;
};

}  // namespace support

#endif  // SUPPORT_THREAD_FAKECLOCK_H

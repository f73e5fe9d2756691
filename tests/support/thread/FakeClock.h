// A TimeProvider whose readings the test decides, for thread::Clock and
// through it for condition variables, timers and delayed-task runners.
//
// Readings start at 1000 s after the epoch, well before the present, so a
// timed platform wait measured with this clock has a deadline already past
// and returns at once: the elapsed time the waiter sees is whatever the test
// made the clock say. Script the readings one by one (start, end of a wait)
// or move the current time. Safe from any thread.
#ifndef SUPPORT_THREAD_FAKECLOCK_H
#define SUPPORT_THREAD_FAKECLOCK_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "thread/Clock.h"
#include "thread/TimeProvider.h"

namespace support {

class FakeClock : public thread::TimeProvider {
 public:
  explicit FakeClock(thread::TimePoint now = thread::TimePoint(1000, 0));

  // A new FakeClock and a thread::Clock that reads it.
  static std::shared_ptr<FakeClock> create(thread::TimePoint now = thread::TimePoint(1000, 0));
  static thread::Clock clockOver(const std::shared_ptr<FakeClock>& fake);

  // The next scripted reading if one is queued (it becomes the current time),
  // otherwise the current time.
  thread::TimePoint getCurrentTime() const override;

  void setTime(thread::TimePoint now);
  void advanceMs(std::uint32_t ms);
  // Queues readings, returned in order by the next calls.
  void script(std::initializer_list<thread::TimePoint> readings);
  // How many readings have been taken.
  int getReadCount() const;

 private:
  mutable std::mutex mMutex;
  mutable thread::TimePoint mNow;
  mutable std::deque<thread::TimePoint> mScript;
  mutable int mReadCount = 0;
};

}  // namespace support

#endif  // SUPPORT_THREAD_FAKECLOCK_H

// The per-thread list of armed Timers, sorted by deadline.
//
// A thread constructs its manager (on its stack or as a member) before it
// starts any timer; the manager registers itself as the thread's own for its
// lifetime. The thread's loop calls processTimers() and waits for its next
// event at most the returned time. There is no timer thread and no lock:
// every operation on the manager and its timers runs on the owning thread.
//
// Time is wall-clock time in 100-ns ticks since 1601 (plat::getTimeTicks),
// read through a Clock that tests may replace. Because the wall clock can be
// set, each step checks for jumps in either direction and re-arms every timer
// from the new time instead of firing early or late.
#ifndef PLAT_TIMERMANAGER_H
#define PLAT_TIMERMANAGER_H

#include <cstdint>

#include "plat/Timer.h"

namespace plat {

class TimerManager {
 public:
  // Told, on the owning thread, of the wait until the first deadline.
  class Callbacks {
   public:
    // `ms` is the wait until the first deadline, or -1 with no timer armed.
    virtual void nextTimeoutChanged(TimerManager* manager, int ms) = 0;
    virtual ~Callbacks() {}
  };

  // The time source, in 100-ns ticks since 1601-01-01 UTC.
  class Clock {
   public:
    virtual ~Clock() {}
    virtual int64_t now() = 0;
  };

  // Registers the manager as the calling thread's. A thread that already has
  // one is a fatal failed check. Neither argument is owned; a null clock
  // means the system clock (plat::getTimeTicks).
  explicit TimerManager(Callbacks* callbacks = nullptr, Clock* clock = nullptr);
  // Stops every armed timer and clears the thread's registration.
  virtual ~TimerManager();

  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // The calling thread's manager; throws plat::Exception "no TimerManager".
  static TimerManager& instance();
  // The calling thread's manager, or null.
  static TimerManager* current();

  // Fires the due timers, each at most once per call, and returns 0 when any
  // fired; otherwise the milliseconds until the first deadline (at most
  // INT_MAX), or -1 when no timer is armed. An exception thrown by a callback
  // passes out; the fired timer stays stopped, the others keep their places.
  int processTimers();

 private:
  friend class Timer;

  bool empty() const { return head_.next_ == &head_; }
  Timer* first() const { return head_.next_; }

  // Reads the clock into *now; re-arms every timer and returns false when the
  // clock has jumped backwards or more than four minutes forwards.
  bool checkClock(int64_t* now);
  void restartAllTimers();
  // Inserts after the last timer whose deadline is not later, so timers with
  // equal deadlines fire in the order they were armed.
  void insertTimer(Timer* timer);
  static void unlink(Timer* timer);
  // The wait until the first deadline after a clock check, or -1.
  int getWaitTime();
  void notifyCallbacks();
  int waitFor(int64_t now) const;

  Timer head_;
  Callbacks* const callbacks_;
  Clock* const clock_;
  uint64_t step_ = 0;
};

}  // namespace plat

#endif  // PLAT_TIMERMANAGER_H

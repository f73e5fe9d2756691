// A one-shot deadline on the calling thread's TimerManager.
//
// A Timer is usually a member of the object that implements its Callback;
// the callback is not owned and must outlive every armed period. start(),
// stop(), isStarted() and destruction run only on the thread that owns the
// manager the timer joins: the manager has no locks. A timer fires only
// inside that thread's TimerManager::processTimers().
#ifndef PLAT_TIMER_H
#define PLAT_TIMER_H

#include <cstdint>

namespace plat {

class TimerManager;

class Timer {
 public:
  class Callback {
   public:
    virtual ~Callback() {}
    // Called on the owning thread once the deadline has passed; the timer is
    // already unlinked. Returning true re-arms it one interval later unless
    // the callback started it again itself. A callback that returns false may
    // destroy the timer. Exceptions pass out of processTimers().
    virtual bool timerExpired(Timer* timer) = 0;
  };

  // `callback` must not be null.
  explicit Timer(Callback* callback);
  // Stops the timer.
  ~Timer();

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // (Re)arms the timer `ms` milliseconds from now on the calling thread's
  // manager; a negative `ms` counts as 0. Throws plat::Exception "no TimerManager" when the thread
  // has none; the timer is then stopped.
  void start(int ms);
  // Disarms the timer; harmless when it is not armed.
  void stop();
  // True while the timer is armed.
  bool isStarted() const { return next_ != nullptr; }

  // The interval of the last start(), also the re-arming period.
  int interval() const { return interval_; }
  // The due time in 100-ns ticks since 1601; meaningful while armed.
  int64_t deadline() const { return deadline_; }

 private:
  friend class TimerManager;

  // The list head of a manager: no callback, linked to itself.
  Timer();

  int64_t deadline_ = 0;
  int interval_ = 0;
  Callback* const callback_;
  Timer* next_ = nullptr;  // later or equal deadline; null when not armed
  Timer* prev_ = nullptr;
  // The manager's processing step in which the timer last fired; a timer
  // never fires twice in one step.
  uint64_t firedInStep_ = 0;
};

}  // namespace plat

#endif  // PLAT_TIMER_H

#include "plat/Timer.h"

#include "plat/Exception.h"
#include "plat/TimeTicks.h"
#include "plat/TimerManager.h"

namespace plat {

Timer::Timer(Callback* callback) : callback_(callback) {
  PLAT_ASSERT(callback);
}

Timer::Timer() : callback_(nullptr) {
  next_ = prev_ = this;
}

Timer::~Timer() {
  if (callback_) stop();
}

void Timer::start(int ms) {
  stop();
  // A negative interval counts as 0, so a timer armed during a processing
  // step never lands in front of timers that are already due.
  interval_ = ms < 0 ? 0 : ms;
  TimerManager& manager = TimerManager::instance();
  int64_t now;
  manager.checkClock(&now);
  deadline_ = now + static_cast<int64_t>(interval_) * kTicksPerMs;
  manager.insertTimer(this);
  if (manager.first() == this) manager.notifyCallbacks();
}

void Timer::stop() {
  if (!isStarted()) return;
  TimerManager* manager = TimerManager::current();
  const bool wasFirst = manager && manager->first() == this;
  TimerManager::unlink(this);
  if (wasFirst) manager->notifyCallbacks();
}

}  // namespace plat

#include "plat/TimerManager.h"

#include <climits>

#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "plat/TimeTicks.h"

namespace plat {

namespace {

constexpr LogSource kLog("TimerManager");

// A timer whose first deadline is more than this overdue means the clock was
// set forwards rather than the thread running late.
constexpr int64_t kForwardJumpMs = -240000;
// Slack over the first timer's own interval before its remaining time counts
// as the clock having been set backwards.
constexpr int64_t kBackwardSlackMs = 100;

thread_local TimerManager* tManager = nullptr;

class SystemClock : public TimerManager::Clock {
 public:
  int64_t now() override { return getTimeTicks(); }
};

SystemClock gSystemClock;

// Rounded up to whole milliseconds for a future deadline; zero or less for a
// due one.
int64_t remainingMs(int64_t deadline, int64_t now) {
  return (deadline - now + (kTicksPerMs - 1)) / kTicksPerMs;
}

int clampToInt(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

TimerManager::TimerManager(Callbacks* callbacks, Clock* clock)
    : callbacks_(callbacks), clock_(clock ? clock : &gSystemClock) {
  TimerManager* thrInst = tManager;
  PLAT_ASSERT(!thrInst);
  tManager = this;
}

TimerManager::~TimerManager() {
  // Unlinked without notifying: the listener may already be gone.
  while (!empty()) unlink(first());
  if (tManager == this) tManager = nullptr;
}

TimerManager& TimerManager::instance() {
  if (!tManager) throw Exception("no TimerManager");
  return *tManager;
}

TimerManager* TimerManager::current() {
  return tManager;
}

int TimerManager::processTimers() {
  if (empty()) return -1;
  int64_t now;
  checkClock(&now);
  if (now < first()->deadline_) return getWaitTime();

  // Each timer fires at most once per step: a periodic timer with an
  // interval of 0 or less (or one restarted at 0 by its callback) is due
  // again at once, and would otherwise keep this loop from returning.
  const uint64_t step = ++step_;
  while (!empty() && first()->deadline_ <= now && first()->firedInStep_ != step) {
    Timer* timer = first();
    unlink(timer);
    timer->firedInStep_ = step;
    // The timer is not touched after a false result: the callback may have
    // destroyed it.
    if (!timer->callback_->timerExpired(timer) || timer->isStarted()) continue;
    const int64_t period = static_cast<int64_t>(timer->interval_) * kTicksPerMs;
    if (!checkClock(&now)) {
      timer->deadline_ = now + period;
    } else {
      // Keep the period's phase; after a late step skip the missed periods.
      timer->deadline_ += period;
      if (timer->deadline_ <= now) timer->deadline_ = now + period;
    }
    insertTimer(timer);
  }
  notifyCallbacks();
  return 0;
}

bool TimerManager::checkClock(int64_t* now) {
  *now = clock_->now();
  if (empty()) return true;
  const Timer* t = first();
  const int64_t r = clampToInt(remainingMs(t->deadline_, *now));
  if (r > static_cast<int64_t>(t->interval_) + kBackwardSlackMs) {
    kLog.info("Time has moved backwards - restarting timers");
    restartAllTimers();
    return false;
  }
  if (r < kForwardJumpMs) {
    kLog.info("Time has jumped forwards - restarting timers");
    restartAllTimers();
    return false;
  }
  return true;
}

void TimerManager::restartAllTimers() {
  const int64_t now = clock_->now();
  Timer* t = head_.next_;
  head_.next_ = head_.prev_ = &head_;
  while (t != &head_) {
    Timer* next = t->next_;
    t->next_ = t->prev_ = nullptr;
    t->deadline_ = now + static_cast<int64_t>(t->interval_) * kTicksPerMs;
    insertTimer(t);
    t = next;
  }
}

void TimerManager::insertTimer(Timer* timer) {
  Timer* after = head_.prev_;
  while (after != &head_ && after->deadline_ > timer->deadline_) after = after->prev_;
  timer->prev_ = after;
  timer->next_ = after->next_;
  after->next_->prev_ = timer;
  after->next_ = timer;
}

void TimerManager::unlink(Timer* timer) {
  timer->prev_->next_ = timer->next_;
  timer->next_->prev_ = timer->prev_;
  timer->next_ = timer->prev_ = nullptr;
}

int TimerManager::getWaitTime() {
  int64_t now;
  checkClock(&now);
  return waitFor(now);
}

void TimerManager::notifyCallbacks() {
  if (!callbacks_) return;
  callbacks_->nextTimeoutChanged(this, waitFor(clock_->now()));
}

int TimerManager::waitFor(int64_t now) const {
  if (empty()) return -1;
  const int64_t r = remainingMs(first()->deadline_, now);
  if (r < 0) return 0;
  return r > INT_MAX ? INT_MAX : static_cast<int>(r);
}

}  // namespace plat

// support::SessionClock: a clock for a viewer's timers (QovViewerImplBase::
// setClock) that moves only when the test moves it. Moving it wakes the
// viewer thread, which then runs the timers that have come due, so tests
// of time-outs never sleep. Readings may be taken from any thread.
#ifndef SUPPORT_SESSION_SESSIONCLOCK_H
#define SUPPORT_SESSION_SESSIONCLOCK_H

#include <atomic>
#include <cstdint>

#include "plat/TimeTicks.h"
#include "plat/TimerManager.h"

class QovViewerImplBase;

namespace support {

class SessionClock : public plat::TimerManager::Clock {
 public:
  static constexpr int64_t kStart = plat::kTicksAt1970 + 17000000000000000LL;

  // `viewer` (not owned; may be set later) is woken on every move.
  explicit SessionClock(QovViewerImplBase* viewer = nullptr) : viewer_(viewer) {}

  void setViewer(QovViewerImplBase* viewer) { viewer_ = viewer; }
  int64_t now() override { return ticks_.load(); }
  // Moves the time on and wakes the viewer thread.
  void advanceMs(int64_t ms);
  // Milliseconds since the start.
  int64_t ms() const { return (ticks_.load() - kStart) / plat::kTicksPerMs; }

 private:
  std::atomic<int64_t> ticks_{kStart};
  std::atomic<QovViewerImplBase*> viewer_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_SESSIONCLOCK_H

// support::SessionClock: the tests' clock (ManualClock) for a viewer's
// timers (QovViewerImplBase::setClock). Moving it wakes the viewer thread,
// which then runs the timers that have come due, so tests of time-outs
// never sleep. Readings may be taken from any thread.
#ifndef SUPPORT_SESSION_SESSIONCLOCK_H
#define SUPPORT_SESSION_SESSIONCLOCK_H

#include <atomic>

#include "support/plat/ManualClock.h"

class QovViewerImplBase;

namespace support {

class SessionClock : public ManualClock {
 public:
  // `viewer` (not owned; may be set later) is woken on every move.
  explicit SessionClock(QovViewerImplBase* viewer = nullptr) : viewer_(viewer) {}

  void setViewer(QovViewerImplBase* viewer) { viewer_ = viewer; }

 protected:
  void moved() override;

 private:
  std::atomic<QovViewerImplBase*> viewer_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_SESSIONCLOCK_H

// viewer::ReconnectBudget: how long a session waits before each attempt to
// reconnect after losing its connection, and when it gives up. The k-th
// attempt of a sequence waits k seconds (0, 1000, 2000 ... ms); the waits
// already granted are added up, and once that total is above 1,199,999 ms
// the next loss is not retried: 50 attempts, 1,225,000 ms in all, and the
// 51st loss ends the session.
//
// Only a connection that lasted starts the waits again at 0: one whose
// desktop was shown (its first framebuffer update arrived) and which was
// lost at least kLastingMs after that. A server that lets the client in and
// drops it at once therefore sees the waits grow as a server that has gone
// does, not a client coming back at once for ever. The total is kept
// either way: a session that keeps losing its connection spends one budget
// over its whole life.
//
// A value without threads of its own; the session uses it on its thread.
#ifndef SESSION_RECONNECTBUDGET_H
#define SESSION_RECONNECTBUDGET_H

#include <cstdint>

namespace viewer {

class ReconnectBudget {
 public:
  static constexpr uint32_t kWaitStepMs = 1000;
  // A total above this stops the reconnecting.
  static constexpr uint32_t kTotalLimitMs = 1199999;
  // How long a connection's desktop must have been shown for the connection
  // to count as one that lasted.
  static constexpr uint32_t kLastingMs = 10000;

  // A loss: true and the wait before the attempt in `waitMs`, counted into
  // the total; false once the budget is spent (nothing changes then).
  bool nextAttempt(uint32_t& waitMs);
  // The connection about to be reported lost had shown its desktop for
  // `shownMs`: from kLastingMs on, the next wait is 0 again; the total
  // stays.
  void desktopLost(uint32_t shownMs);

  uint32_t nextWaitMs() const { return mNextWaitMs; }
  uint32_t totalMs() const { return mTotalMs; }
  bool spent() const { return mTotalMs > kTotalLimitMs; }

 private:
  uint32_t mNextWaitMs = 0;
  uint32_t mTotalMs = 0;
};

}  // namespace viewer

#endif  // SESSION_RECONNECTBUDGET_H

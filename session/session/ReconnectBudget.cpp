/*
 * Each granted wait joins the total before the next wait grows one step; a lasting desktop resets
 * only the wait.
 */
#include "session/ReconnectBudget.h"

namespace viewer {

bool ReconnectBudget::nextAttempt(uint32_t& waitMs) {
  if (spent()) return false;
  waitMs = mNextWaitMs;
  mTotalMs += mNextWaitMs;
  mNextWaitMs += kWaitStepMs;
  return true;
}

void ReconnectBudget::desktopLost(uint32_t shownMs) {
  if (shownMs >= kLastingMs) mNextWaitMs = 0;
}

}  // namespace viewer

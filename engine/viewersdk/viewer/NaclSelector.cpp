/*
 * Combines the bearer's activity bits with the control-message semaphore into one result, only
 * polling the semaphore when the bearer is already ready.
 */
#include "viewersdk/viewer/NaclSelector.h"

namespace qovviewersdk {

int NaclSelector::select(int32_t eventState, int32_t wanted, NaclSemaphore& semaphore,
                         int32_t timeoutMs) {
  // Checked first: -1 has every bit set, so the tests below would report it ready.
  if (eventState == -1) return kFailed;
  int32_t count = 0;
  if (((wanted & 1) && (eventState & 1)) || ((wanted & 2) && (eventState & 2))) {
    if (semaphore.timedWait(0, &count) == NaclSemaphore::kFailed) return kFailed;
    return count > 0 ? kReady | kMessagesQueued : kReady;
  }
  const int result =
      timeoutMs < 0 ? semaphore.wait(&count) : semaphore.timedWait(timeoutMs, &count);
  if (result == NaclSemaphore::kFailed) return kFailed;
  if (result == NaclSemaphore::kTimedOut) return kTimedOut;
  return count > 0 ? kMessagesQueued : 0;
}

}  // namespace qovviewersdk

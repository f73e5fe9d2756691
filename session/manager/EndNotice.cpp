/*
 * A flag under a mutex with a condition variable: markEnded sets it and wakes all waiters, and
 * both waits loop on the flag, so a wake that comes before the end just waits again.
 */
#include "manager/EndNotice.h"

#include "thread/Lock.h"
#include "thread/TimeoutException.h"

namespace viewer {

EndNotice::EndNotice(const thread::Clock& clock) : mCondition(clock), mEnded(false) {}

void EndNotice::markEnded() {
  thread::Lock lock(mMutex);
  mEnded = true;
  mCondition.notifyAll();
}

bool EndNotice::awaitMs(std::uint32_t limitMs) {
  thread::Lock lock(mMutex);
  std::uint32_t waited = 0;
  while (!mEnded && waited < limitMs) {
    try {
      waited += mCondition.wait(mMutex, limitMs - waited);
    } catch (const thread::TimeoutException&) {
      break;
    }
  }
  // Read under the lock, so an end that lands just at the timeout still counts.
  return mEnded;
}

void EndNotice::await() {
  thread::Lock lock(mMutex);
  while (!mEnded) mCondition.wait(mMutex);
}

}  // namespace viewer

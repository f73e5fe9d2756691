/*
 * Implements the shared future state. Setters take the creator's mutex, set a flag and broadcast
 * on the shared condition. Waiters loop on that condition, re-check their own flags and charge
 * each wait against one time budget.
 */
#include "thread/task/Future.h"

#include "thread/Limits.h"
#include "thread/TimeoutException.h"
#include "util/Exception.h"

namespace thread {

FutureBase::FutureBase(const Mutex& mutex, const ConditionVariable& condition,
                       std::uint32_t waitStepMs)
    : mMutex(mutex),
      mCondition(condition),
      mReady(false),
      mCancelled(false),
      mSynchronous(false),
      mFailed(false),
      mWaitStepMs(waitStepMs) {}

void FutureBase::cancel() {
  Lock lock(mMutex);
  mCancelled = true;
  if (!mSynchronous) mCondition.notifyAll();
}

void FutureBase::abandon() noexcept {
  try {
    cancel();
  } catch (const std::exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  }
}

void FutureBase::setFailed(const std::string& text) {
  Lock lock(mMutex);
  mFailed = true;
  mFailure = text;
  if (!mSynchronous) mCondition.notifyAll();
}

void FutureBase::setSynchronous() {
  Lock lock(mMutex);
  mSynchronous = true;
}

bool FutureBase::isReady() const {
  Lock lock(mMutex);
  return mReady;
}

bool FutureBase::isCancelled() const {
  Lock lock(mMutex);
  return mCancelled;
}

bool FutureBase::hasFailed() const {
  Lock lock(mMutex);
  return mFailed;
}

void FutureBase::markReadyLocked() {
  mReady = true;
  if (!mSynchronous) mCondition.notifyAll();
}

void FutureBase::waitUntilReady(std::uint32_t stepMs) {
  // The limit runs from the start of the wait: wake-ups for other futures of
  // the same condition do not restart it.
  std::uint32_t leftMs = stepMs;
  while (!mReady && !mFailed && !mCancelled) {
    // A synchronous future has no other thread to complete it, so waiting would never end.
    if (mSynchronous) UTIL_THROW(util::Exception);
    if (leftMs == 0) UTIL_THROW(TimeoutException);
    const std::uint32_t elapsedMs = mCondition.wait(mMutex, leftMs);
    // Subtracts without going below zero. With 20000 left and a 5000 ms wake, 15000 remain. An
    // overshoot, such as 25000 elapsed, leaves 0, which throws on the next pass.
    if (leftMs != kNoLimit) leftMs -= elapsedMs < leftMs ? elapsedMs : leftMs;
  }
  // Reaching here neither ready nor failed means only cancellation ended the loop.
  if (!mReady && !mFailed) UTIL_THROW(FutureCancelledException);
}

FutureOutcome Future<void>::wait() {
  Lock lock(mMutex);
  try {
    waitUntilReady(kNoLimit);
  } catch (const FutureCancelledException&) {
    return FutureOutcome::kCancelled;
  }
  // Ready is checked first, so a future that is both ready and failed reports kReady.
  return mReady ? FutureOutcome::kReady : FutureOutcome::kFailed;
}

}  // namespace thread

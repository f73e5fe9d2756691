// The outcome of one task, carried from the executor's thread to a thread
// that waits for it.
//
// A future is shared (by shared pointer) between its creator, the task that
// completes it and the waiter, and uses its creator's mutex and condition
// variable (copies of the front objects share the platform objects): one
// notification wakes every waiter of that creator, and each re-checks its own
// future. A future settles once it is ready (a result was stored), failed
// (its task threw; the waiter is released at once) or cancelled (its creator
// gave it up, or its task was abandoned). Ready wins over failed, failed over
// cancelled; nothing clears a flag.
//
// Synchronous mode: the task ran inline on the thread that will read the
// result (TaskExecutor::callTaskPtr on the executor's own thread); nobody
// waits, so nothing is notified, and an unready synchronous future cannot
// become ready any more.
//
// Every operation is safe from any thread; all state is guarded by the
// creator's mutex, which a waiter holds only between waits.
#ifndef THREAD_TASK_FUTURE_H
#define THREAD_TASK_FUTURE_H

#include <cstdint>
#include <string>
#include <utility>

#include "thread/ConditionVariable.h"
#include "thread/FutureCancelledException.h"
#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/Mutex.h"
#include "thread/TimeoutException.h"
#include "util/Log.h"
#include "util/Uncopyable.h"

namespace thread {

// How long a getter's future waits for its result, counted from the start of
// the wait however often the shared condition wakes it: running out gives
// the caller's default.
constexpr std::uint32_t kFutureWaitStepMs = 20000;

// The state and the wait shared by Future<R> and Future<void>.
class FutureBase : public util::Uncopyable {
 public:
  // Marks the future given up and wakes its waiters (unless synchronous). A
  // task not yet started will not run.
  void cancel();
  // cancel for a task that will never run; never throws (a failure of the
  // lock is written as one "Error" line).
  void abandon() noexcept;
  // The task threw: releases the waiters without a result. `text` describes
  // the failure and is what getValue logs.
  void setFailed(const std::string& text);
  void setSynchronous();

  bool isReady() const;
  bool isCancelled() const;
  bool hasFailed() const;

 protected:
  FutureBase(const Mutex& mutex, const ConditionVariable& condition, std::uint32_t waitStepMs);

  // Mutex held: marks ready and wakes the waiters unless synchronous.
  void markReadyLocked();

  // Mutex held, locked once. Waits while the future is unsettled, in all at
  // most `stepMs` from the call (kNoLimit: no limit). Returns when ready or
  // failed. Throws TimeoutException when the limit has passed, FutureCancelledException
  // ("waitUntilReady") when cancelled, util::Exception ("waitUntilReady") when
  // synchronous and unsettled (the result can no longer arrive).
  void waitUntilReady(std::uint32_t stepMs);

  mutable Mutex mMutex;
  ConditionVariable mCondition;
  bool mReady;
  bool mCancelled;
  bool mSynchronous;
  bool mFailed;
  std::string mFailure;  // set with mFailed
  const std::uint32_t mWaitStepMs;
};

template <class R>
class Future : public FutureBase {
 public:
  // Uses (copies of) the creator's mutex and condition. `waitStepMs` is the
  // longest single wait of getValue.
  Future(const Mutex& mutex, const ConditionVariable& condition,
         std::uint32_t waitStepMs = kFutureWaitStepMs)
      : FutureBase(mutex, condition, waitStepMs), mValue() {}

  // Stores the result, marks the future ready and wakes its waiters (unless
  // synchronous). A later result replaces it.
  void setValue(R value) {
    Lock lock(mMutex);
    mValue = std::move(value);
    markReadyLocked();
  }

  // Waits until the future settles and returns its result. Returns
  // `defaultValue` after one "Error" line ("getValue") with the reason when a
  // wait step runs out, when the future was cancelled, or when its task threw.
  // Throws util::Exception ("waitUntilReady") for a synchronous future that is
  // not ready, and platform failures of the wait. Never call it on the thread
  // that runs the task unless the future is synchronous.
  R getValue(const R& defaultValue) {
    Lock lock(mMutex);
    try {
      waitUntilReady(mWaitStepMs);
    } catch (const TimeoutException& e) {
      UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
      return defaultValue;
    } catch (const FutureCancelledException& e) {
      UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
      return defaultValue;
    }
    if (mReady) return mValue;
    UTIL_LOG(util::kTagSession, util::kLevelError, mFailure.c_str());
    return defaultValue;
  }

  // As getValue, but a cancelled future gives false and no line, for a
  // waiter that can ask again elsewhere; otherwise true with getValue's
  // result in `out`.
  bool getValueUnlessCancelled(const R& defaultValue, R* out) {
    {
      Lock lock(mMutex);
      try {
        waitUntilReady(mWaitStepMs);
      } catch (const FutureCancelledException&) {
        return false;
      } catch (const TimeoutException& e) {
        UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
        *out = defaultValue;
        return true;
      }
    }
    *out = getValue(defaultValue);  // settled: at once
    return true;
  }

 private:
  R mValue;  // meaningful only once ready
};

// How a result-less future settled.
enum class FutureOutcome { kReady, kFailed, kCancelled };

template <>
class Future<void> : public FutureBase {
 public:
  Future(const Mutex& mutex, const ConditionVariable& condition)
      : FutureBase(mutex, condition, kNoLimit) {}

  // Marks the future ready and wakes its waiters (unless synchronous).
  void setValue() {
    Lock lock(mMutex);
    markReadyLocked();
  }

  // Waits without limit until the future settles and says how. Throws
  // util::Exception ("waitUntilReady") for a synchronous future that is not
  // settled.
  FutureOutcome wait();
};

}  // namespace thread

#endif  // THREAD_TASK_FUTURE_H

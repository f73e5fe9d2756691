/*
 * Notes start and end times in whole seconds from the given clock as states arrive, and works out
 * the connection time from them when asked.
 */
#include "session/delegates/SessionTimerStateDelegate.h"

namespace viewer {

SessionTimerStateDelegate::SessionTimerStateDelegate(const thread::Clock& clock)
    : mClock(clock) {}

std::shared_ptr<SessionTimerStateDelegate> SessionTimerStateDelegate::create(
    const thread::Clock& clock) {
  return std::make_shared<SessionTimerStateDelegate>(clock);
}

std::string SessionTimerStateDelegate::getTypeName() const { return "SessionTimerStateDelegate"; }

void SessionTimerStateDelegate::onDelegateAdded(const WeakSessionManager&, int) {}

SessionDelegate::CallbackThread SessionTimerStateDelegate::getCallbackThread() {
  return SessionThread;
}

void SessionTimerStateDelegate::onStateChanged(const WeakSessionManager&, int,
                                               SessionState state) {
  // Each StateConnecting overwrites the start, so a retry restarts the count; nothing here clears
  // mEnded once it is set.
  switch (state) {
    case StateConnecting:
      mStarted = true;
      mStartTime = now();
      break;
    case StateDisconnected:
    case StateError:
      mEnded = true;
      mEndTime = now();
      break;
    default:
      break;
  }
}

unsigned int SessionTimerStateDelegate::getConnectionTime() const {
  if (!mStarted) return 0;
  const unsigned int until = mEnded ? mEndTime : now();
  // Example: start 100, reading 130, gives 30; a reading of 90 gives 0 rather than wrapping the
  // unsigned subtraction.
  return until > mStartTime ? until - mStartTime : 0;
}

unsigned int SessionTimerStateDelegate::now() const { return mClock.getCurrentTime().getSeconds(); }

}  // namespace viewer

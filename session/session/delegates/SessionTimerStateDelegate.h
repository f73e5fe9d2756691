// viewer::SessionTimerStateDelegate: the connection timer. A session adds it
// as a state delegate at set-up; it notes the time the session last entered
// StateConnecting and the time it entered a final state, and the session
// answers getConnectionTime from it.
//
// Readings come from the clock it is given, a monotonic one in the module,
// so a change of the time of day never makes a duration negative; a reading
// earlier than the start (a test clock set back) counts as no time.
//
// Owned by its session; called only on the session thread.
#ifndef SESSION_DELEGATES_SESSIONTIMERSTATEDELEGATE_H
#define SESSION_DELEGATES_SESSIONTIMERSTATEDELEGATE_H

#include <memory>
#include <string>

#include "session/SessionStateDelegate.h"
#include "thread/Clock.h"

namespace viewer {

class SessionTimerStateDelegate : public SessionStateDelegate {
 public:
  explicit SessionTimerStateDelegate(const thread::Clock& clock);
  static std::shared_ptr<SessionTimerStateDelegate> create(const thread::Clock& clock);

  // "SessionTimerStateDelegate".
  std::string getTypeName() const override;
  // Nothing.
  void onDelegateAdded(const WeakSessionManager& manager, int handle) override;
  // SessionThread.
  CallbackThread getCallbackThread() override;
  // StateConnecting starts the timer (again on every attempt);
  // StateDisconnected and StateError stop it.
  void onStateChanged(const WeakSessionManager& manager, int handle, SessionState state) override;

  // Whole seconds: 0 before the start; now minus the start until the end;
  // the end minus the start afterwards.
  unsigned int getConnectionTime() const;

 private:
  unsigned int now() const;

  bool mStarted = false;
  bool mEnded = false;
  unsigned int mStartTime = 0;
  unsigned int mEndTime = 0;
  const thread::Clock mClock;
};

}  // namespace viewer

#endif  // SESSION_DELEGATES_SESSIONTIMERSTATEDELEGATE_H

// Told when the session was started and when it reached a final state and
// ended. Called as its getCallbackThread says.
#ifndef SESSION_SESSIONLIFECYCLEDELEGATE_H
#define SESSION_SESSIONLIFECYCLEDELEGATE_H

#include "session/SessionDelegate.h"

namespace viewer {

class SessionLifecycleDelegate : public SessionDelegate {
 public:
  virtual void onSessionStarted(const WeakSessionManager& manager, int handle) = 0;
  virtual void onSessionStopped(const WeakSessionManager& manager, int handle) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONLIFECYCLEDELEGATE_H

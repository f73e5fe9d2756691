// Told each state the session enters (and, when added, the current one).
// Called as its getCallbackThread says.
#ifndef SESSION_SESSIONSTATEDELEGATE_H
#define SESSION_SESSIONSTATEDELEGATE_H

#include "session/SessionDelegate.h"
#include "session/SessionState.h"

namespace viewer {

class SessionStateDelegate : public SessionDelegate {
 public:
  virtual void onStateChanged(const WeakSessionManager& manager, int handle,
                              SessionState state) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONSTATEDELEGATE_H

// The session manager as the pointer-event sender and a session's reconnect
// runnable reach it: the two calls they make, nothing more. The session
// manager implements it; both callers hold it without owning it (the sender
// by plain pointer, its owner being the manager; the runnable weakly).
//
// Both calls are safe from any thread; they take the manager's lock, so a
// caller must not hold a lock the manager takes after its own.
#ifndef SESSION_ISESSIONMANAGER_H
#define SESSION_ISESSIONMANAGER_H

#include "session/SessionHandle.h"

namespace viewer {

class PointerEvent;

class ISessionManager {
 public:
  virtual ~ISessionManager() = default;

  // Queues `event` on the session `handle`, waiting a short while for room;
  // a session without room, or no session of that handle, loses it.
  virtual void broadcastPointerEvent(const PointerEvent& event, SessionHandle handle) = 0;
  // Queues a connect on the session `handle`; nothing when no session has it.
  virtual void connect(SessionHandle handle) = 0;
};

}  // namespace viewer

#endif  // SESSION_ISESSIONMANAGER_H

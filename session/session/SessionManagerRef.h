// The session manager as sessions, delegates and providers see it: declared
// here, defined by the manager's own library. Sessions receive a weak pointer
// to the manager that owns them and hand it to every delegate and provider
// call; whoever needs the manager locks it and copes with its absence.
#ifndef SESSION_SESSIONMANAGERREF_H
#define SESSION_SESSIONMANAGERREF_H

#include <memory>

namespace viewer {

class SessionManager;

using WeakSessionManager = std::weak_ptr<SessionManager>;

}  // namespace viewer

#endif  // SESSION_SESSIONMANAGERREF_H

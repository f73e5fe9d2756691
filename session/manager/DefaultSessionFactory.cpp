#include "manager/SessionManager.h"

#include "util/Exception.h"

namespace viewer {

// SEAM: the live session is not linked into this library yet. Until it is,
// a manager created without a session factory refuses to create sessions
// (createSession throws util::Exception "createSession", nothing left).
SessionManager::SessionFactory defaultSessionFactory() {
  return [](const SessionManager::SessionParts&) -> std::shared_ptr<ISession> {
    UTIL_THROW(util::Exception);
  };
}

}  // namespace viewer

// What the application remembers about earlier connections: the user name,
// the password and the identity of a server the user accepted before (the
// session key). The password crosses the interface only as
// util::WipedString. The session's metadata state delegate answers the identity
// and credentials questions from it and writes back once connected.
//
// Held weakly; called on session threads, possibly of several sessions at
// once: implementations lock their own state and never block for long.
#ifndef SESSION_SESSIONMETADATAPROVIDER_H
#define SESSION_SESSIONMETADATAPROVIDER_H

#include <string>

#include "session/SessionManagerRef.h"
#include "util/WipedString.h"

namespace viewer {

class SessionMetaDataProvider {
 public:
  virtual ~SessionMetaDataProvider() = default;

  virtual bool hasUsername(const WeakSessionManager& manager, int handle) = 0;
  virtual std::string getUsername(const WeakSessionManager& manager, int handle) = 0;
  virtual void setUsername(const WeakSessionManager& manager, int handle,
                           const std::string& username) = 0;

  virtual bool hasPassword(const WeakSessionManager& manager, int handle) = 0;
  virtual util::WipedString getPassword(const WeakSessionManager& manager, int handle) = 0;
  virtual void setPassword(const WeakSessionManager& manager, int handle,
                           const util::WipedString& password) = 0;

  virtual bool hasSessionKey(const WeakSessionManager& manager, int handle) = 0;
  virtual std::string getSessionKey(const WeakSessionManager& manager, int handle) = 0;
  virtual void setSessionKey(const WeakSessionManager& manager, int handle,
                             const std::string& identity) = 0;

  // True when `identity` is known to the store other than as this
  // connection's session key.
  virtual bool hasServerIdentity(const WeakSessionManager& manager, int handle,
                                 const std::string& identity) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONMETADATAPROVIDER_H

// The store of the client's RSA key, as the serialised text the engine takes
// in its "RSAKeys" parameter; a secret, so it crosses the interface only as
// util::WipedString. The session reads it with hasKey and getKey, and
// stores a key it generated with setKey, at most once per connection.
//
// Held weakly; called on session threads, possibly of several sessions at
// once: implementations lock their own state and never block for long.
#ifndef SESSION_SESSIONKEYPROVIDER_H
#define SESSION_SESSIONKEYPROVIDER_H

#include "session/SessionManagerRef.h"
#include "util/WipedString.h"

namespace viewer {

class SessionKeyProvider {
 public:
  virtual ~SessionKeyProvider() = default;

  virtual bool hasKey(const WeakSessionManager& manager, int handle) = 0;
  // Asked only after hasKey answered true.
  virtual util::WipedString getKey(const WeakSessionManager& manager, int handle) = 0;
  virtual void setKey(const WeakSessionManager& manager, int handle,
                      const util::WipedString& key) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONKEYPROVIDER_H

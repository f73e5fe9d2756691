// The source of the quality level the user asked for, told the level the
// session settled on.
//
// Held weakly; called on session threads, possibly of several sessions at
// once: implementations lock their own state and never block for long.
#ifndef SESSION_SESSIONQUALITYPROVIDER_H
#define SESSION_SESSIONQUALITYPROVIDER_H

#include "session/SessionManagerRef.h"
#include "session/SessionQuality.h"

namespace viewer {

class SessionQualityProvider {
 public:
  virtual ~SessionQualityProvider() = default;

  virtual SessionQuality getQuality(const WeakSessionManager& manager, int handle) = 0;
  virtual void setQuality(const WeakSessionManager& manager, int handle,
                          SessionQuality quality) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONQUALITYPROVIDER_H

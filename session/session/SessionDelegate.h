// The root of the six delegate interfaces through which a session reports to
// its observers. A session keeps delegates as weak pointers: registering one
// never keeps it alive, and a call to one that has gone is skipped.
//
// Before each call the session locks the delegate and asks getCallbackThread
// where the call is to run: MainThread posts it to the browser's main thread,
// SessionThread runs it at once on the session thread. A delegate call never
// runs on the engine's viewer thread.
#ifndef SESSION_SESSIONDELEGATE_H
#define SESSION_SESSIONDELEGATE_H

#include <cstdint>

#include "session/SessionManagerRef.h"
#include "util/Typed.h"

namespace viewer {

class SessionDelegate : public util::Typed {
 public:
  enum CallbackThread : int32_t { MainThread = 0, SessionThread = 1 };

  ~SessionDelegate() override = default;

  // Called once after the delegate has been added to the session `handle`.
  virtual void onDelegateAdded(const WeakSessionManager& manager, int handle) = 0;

  // Where the session runs this delegate's calls; asked once per call, on
  // the session thread. Any other value is refused by the delivery step.
  virtual CallbackThread getCallbackThread() = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONDELEGATE_H

// Told when the remote cursor's shape changed. Every cursor delegate of a
// session receives the same immutable Cursor. Called as its
// getCallbackThread says.
#ifndef SESSION_SESSIONCURSORDELEGATE_H
#define SESSION_SESSIONCURSORDELEGATE_H

#include <memory>

#include "session/SessionDelegate.h"

namespace viewer {

class Cursor;

class SessionCursorDelegate : public SessionDelegate {
 public:
  virtual void onCursorUpdate(const WeakSessionManager& manager, int handle,
                              const std::shared_ptr<Cursor>& cursor) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONCURSORDELEGATE_H

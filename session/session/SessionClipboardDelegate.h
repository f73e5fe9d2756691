// Told the server's clipboard text. Called as its getCallbackThread says.
#ifndef SESSION_SESSIONCLIPBOARDDELEGATE_H
#define SESSION_SESSIONCLIPBOARDDELEGATE_H

#include <string>

#include "session/SessionDelegate.h"

namespace viewer {

class SessionClipboardDelegate : public SessionDelegate {
 public:
  virtual void onServerClipboardChange(const WeakSessionManager& manager, int handle,
                                       const std::string& text) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONCLIPBOARDDELEGATE_H

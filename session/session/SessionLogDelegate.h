// Told each log line of the session's engine. Called as its
// getCallbackThread says.
#ifndef SESSION_SESSIONLOGDELEGATE_H
#define SESSION_SESSIONLOGDELEGATE_H

#include <string>

#include "session/SessionDelegate.h"

namespace viewer {

class SessionLogDelegate : public SessionDelegate {
 public:
  virtual void onLog(const WeakSessionManager& manager, int handle, const std::string& category,
                     unsigned int level, const std::string& text) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONLOGDELEGATE_H

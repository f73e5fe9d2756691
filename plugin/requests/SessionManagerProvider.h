// Gives the session-manager adaptor a new reference to the session
// library's manager, empty when there is none. The application manager
// implements it. Main thread only.
#ifndef NACL_REQUESTS_SESSIONMANAGERPROVIDER_H
#define NACL_REQUESTS_SESSIONMANAGERPROVIDER_H

#include <memory>

namespace viewer {
class SessionManager;
}

namespace nacl {

class SessionManagerProvider {
 public:
  virtual ~SessionManagerProvider() = default;

  virtual std::shared_ptr<::viewer::SessionManager> getSessionManager() = 0;
};

}  // namespace nacl

#endif  // NACL_REQUESTS_SESSIONMANAGERPROVIDER_H

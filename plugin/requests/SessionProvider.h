// Gives the session-manager adaptor the current session: the handle the
// last "connect" created, 0 before the first. The application manager
// implements it. Main thread only.
#ifndef NACL_REQUESTS_SESSIONPROVIDER_H
#define NACL_REQUESTS_SESSIONPROVIDER_H

namespace nacl {

class SessionProvider {
 public:
  virtual ~SessionProvider() = default;

  virtual int getSessionHandle() = 0;
};

}  // namespace nacl

#endif  // NACL_REQUESTS_SESSIONPROVIDER_H

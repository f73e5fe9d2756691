// Carries out an accepted "connect": creates the new session and what
// joins it to the page. The application manager implements it. Main thread
// only; what it throws reaches the message handler, which logs it.
#ifndef NACL_APP_CONNECTOR_H
#define NACL_APP_CONNECTOR_H

namespace nacl {

class ConnectParams;

class Connector {
 public:
  virtual ~Connector() = default;

  virtual void connect(const ConnectParams& params) = 0;
};

}  // namespace nacl

#endif  // NACL_APP_CONNECTOR_H

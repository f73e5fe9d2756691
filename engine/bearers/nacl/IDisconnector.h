// Ending a connection. A bearer connection posts the disconnect to the main
// thread; a socket closes its browser socket at once (main thread).
#ifndef NACL_IDISCONNECTOR_H
#define NACL_IDISCONNECTOR_H

namespace nacl {

class IDisconnector {
 public:
  IDisconnector() {}
  virtual ~IDisconnector() {}

  virtual void disconnect() = 0;
};

}  // namespace nacl

#endif  // NACL_IDISCONNECTOR_H

// A bearer connection's request to connect: returns at once, the work moves
// to the browser's main thread. Called on the viewer thread.
#ifndef NACL_ICONNECTOR_H
#define NACL_ICONNECTOR_H

namespace nacl {

class IConnector {
 public:
  IConnector() {}
  virtual ~IConnector() {}

  virtual void connect() = 0;
};

}  // namespace nacl

#endif  // NACL_ICONNECTOR_H

// What a plug-in instance offers the socket layer: its socket manager. The
// instance's class derives from it beside pp::Instance, so the socket
// provider finds it with a run-time type check. Main thread only.
#ifndef NACL_ISOCKETMANAGERPROVIDER_H
#define NACL_ISOCKETMANAGERPROVIDER_H

namespace nacl {

class ISocketManager;

class ISocketManagerProvider {
 public:
  ISocketManagerProvider() {}
  virtual ~ISocketManagerProvider() {}

  // The instance's manager, owned by the instance.
  virtual ISocketManager* getSocketManager() = 0;
};

}  // namespace nacl

#endif  // NACL_ISOCKETMANAGERPROVIDER_H

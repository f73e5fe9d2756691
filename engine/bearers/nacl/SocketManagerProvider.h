// nacl::SocketManagerProvider: the base of the plug-in instance. It owns the
// instance's socket manager, made with the instance, so that every bearer
// connection of the instance finds its sockets (through a SocketProvider
// that looks the instance up by its browser handle) from before the first
// session connects until the instance goes.
//
// It also gives the browser's instance calls their default answers, which
// the plug-in instance overrides where it needs to.
//
// Constructed, used and destroyed on the main thread with the instance.
#ifndef NACL_SOCKETMANAGERPROVIDER_H
#define NACL_SOCKETMANAGERPROVIDER_H

#include <cstdint>
#include <memory>

#include "bearers/nacl/ISocketManagerProvider.h"
#include "bearers/nacl/SocketManager.h"
#include "common/Uncopyable.h"
#include "pp/Instance.h"
#include "pp/Types.h"

namespace nacl {

class SocketManagerProvider : public ISocketManagerProvider,
                              public pp::Instance,
                              public qov::Uncopyable {
 public:
  // Registers the instance under `instance`, then makes its socket manager.
  explicit SocketManagerProvider(PP_Instance instance);
  // Deletes the socket manager (releasing its sockets), then the instance
  // leaves the module.
  ~SocketManagerProvider() override;

  // The instance's manager; never null.
  ISocketManager* getSocketManager() override;

  // Accepts every embedding: true.
  bool Init(std::uint32_t argc, const char* argn[], const char* argv[]) override;
  // Nothing.
  void DidChangeFocus(bool hasFocus) override;

 private:
  std::unique_ptr<SocketManager> manager_;
};

}  // namespace nacl

#endif  // NACL_SOCKETMANAGERPROVIDER_H

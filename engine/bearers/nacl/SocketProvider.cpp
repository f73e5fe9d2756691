/*
 * Each call resolves the stored browser handle to a socket manager afresh: the plug-in module
 * finds the live instance, and the instance must also implement ISocketManagerProvider. Creating
 * and finding sockets then go to that manager.
 */
#include "bearers/nacl/SocketProvider.h"

#include "bearers/nacl/ISocketManagerProvider.h"
#include "bearers/nacl/SocketParams.h"
#include "pp/Instance.h"
#include "pp/Module.h"

namespace nacl {

SocketProvider::SocketProvider(PP_Instance instance) : instance_(instance) {}

ISocketManager* SocketProvider::getSocketManager() {
  pp::Module* module = pp::Module::Get();
  if (module == nullptr) return nullptr;
  pp::Instance* instance = module->InstanceForPPInstance(instance_);
  if (instance == nullptr) return nullptr;
  // The cast yields null for an instance whose class does not also derive from
  // ISocketManagerProvider, and that becomes the null answer.
  auto* provider = dynamic_cast<ISocketManagerProvider*>(instance);
  return provider != nullptr ? provider->getSocketManager() : nullptr;
}

std::int32_t SocketProvider::createSocket() {
  ISocketManager* manager = getSocketManager();
  return manager != nullptr ? manager->createSocket(SocketTypeTcp) : 0;
}

ISocket* SocketProvider::findSocket(std::int32_t handle) {
  if (handle == 0) return nullptr;
  ISocketManager* manager = getSocketManager();
  return manager != nullptr ? manager->findSocket(handle) : nullptr;
}

}  // namespace nacl

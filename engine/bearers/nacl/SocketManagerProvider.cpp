/*
 * Owns the instance's socket manager for the instance's whole life and gives the browser's setup
 * and focus calls default answers.
 */
#include "bearers/nacl/SocketManagerProvider.h"

#include "pp/InstanceHandle.h"

namespace nacl {

SocketManagerProvider::SocketManagerProvider(PP_Instance instance)
    : pp::Instance(instance), manager_(new SocketManager(pp::InstanceHandle(instance))) {}

SocketManagerProvider::~SocketManagerProvider() {
  // Deleting the manager here releases every socket reference it holds.
  manager_.reset();
}

ISocketManager* SocketManagerProvider::getSocketManager() {
  return manager_.get();
}

bool SocketManagerProvider::Init(std::uint32_t /*argc*/, const char* /*argn*/[],
                                 const char* /*argv*/[]) {
  return true;
}

void SocketManagerProvider::DidChangeFocus(bool /*hasFocus*/) {}

}  // namespace nacl

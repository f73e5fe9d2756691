/*
 * Keeps the one process-wide module in an atomic pointer, set by the constructor and cleared by
 * the destructor. The module owns a Core made on its first attach and publishes it through mCore.
 * Attach and detach only switch what core() returns, while the instance map is guarded by mMutex.
 */
#include "pp/Module.h"

#include <stdexcept>

#include "pp/Core.h"

namespace pp {

namespace {

std::atomic<Module*> gModule{nullptr};

}  // namespace

Module::Module() {
  Module* expected = nullptr;
  // The swap succeeds only when no module is registered, so a second Module throws instead of
  // replacing the first.
  if (!gModule.compare_exchange_strong(expected, this)) {
    throw std::logic_error("pp::Module: a module exists already");
  }
}

Module::~Module() {
  Module* expected = this;
  // Clears the global only if it still points at this module.
  gModule.compare_exchange_strong(expected, nullptr);
}

Module* Module::Get() {
  return gModule.load();
}

bool Module::Init() {
  return true;
}

Instance* Module::CreateInstance(PP_Instance) {
  return nullptr;
}

Core* Module::core() {
  return mCore.load();
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto found = mInstances.find(instance);
  return found == mInstances.end() ? nullptr : found->second;
}

void Module::attachMainLoop(MainLoop& loop) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mLoop != nullptr && mLoop != &loop) {
    throw std::logic_error("pp::Module::attachMainLoop: attached to another loop");
  }
  // The Core is made once. A later attach to the same loop only publishes it again after a detach.
  if (!mOwnedCore) {
    mOwnedCore.reset(new Core(loop));
    mLoop = &loop;
  }
  mCore.store(mOwnedCore.get());
}

void Module::detachMainLoop() {
  // No lock is needed: the Core stays owned by mOwnedCore, so a pointer already handed out stays
  // valid.
  mCore.store(nullptr);
}

bool Module::addInstance(PP_Instance handle, Instance* instance) {
  std::lock_guard<std::mutex> lock(mMutex);
  return mInstances.emplace(handle, instance).second;
}

void Module::removeInstance(PP_Instance handle, Instance* instance) {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto found = mInstances.find(handle);
  if (found != mInstances.end() && found->second == instance) mInstances.erase(found);
}

}  // namespace pp

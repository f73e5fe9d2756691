/*
 * Makes one ViewerInstance per embedding element with the options the module holds; CreateModule
 * uses the default options.
 */
#include "instance/ViewerModule.h"

#include "instance/ViewerInstance.h"
#include "messages/EntryGuard.h"

namespace nacl {

ViewerModule::ViewerModule() : mOptions() {}

ViewerModule::ViewerModule(const InstanceOptions& options) : mOptions(options) {}

ViewerModule::~ViewerModule() = default;

bool ViewerModule::Init() { return true; }

pp::Instance* ViewerModule::CreateInstance(PP_Instance instance) {
  pp::Instance* created = nullptr;
  // If the constructor throws, created stays null; the guard writes the line and the browser
  // receives null.
  NACL_GUARD_ENTRY([&] { created = new ViewerInstance(instance, mOptions); });
  return created;
}

}  // namespace nacl

namespace pp {

Module* CreateModule() { return new nacl::ViewerModule(); }

}  // namespace pp

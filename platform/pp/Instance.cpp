#include "pp/Instance.h"

#include "pp/Module.h"

namespace pp {

Instance::Instance(PP_Instance instance) : pp_instance_(instance), registered_(false) {
  Module* module = Module::Get();
  if (module != nullptr && instance != 0) registered_ = module->addInstance(instance, this);
}

Instance::~Instance() {
  Module* module = Module::Get();
  if (registered_ && module != nullptr) module->removeInstance(pp_instance_, this);
}

bool Instance::Init(std::uint32_t, const char*[], const char*[]) {
  return true;
}

void Instance::DidChangeFocus(bool) {}

}  // namespace pp

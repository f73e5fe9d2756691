/*
 * Finds the main loop through the current module's core and returns null when there is no module
 * or core; off that loop's thread it throws std::logic_error naming the function.
 */
#include "pp/MainThread.h"

#include <stdexcept>
#include <string>

#include "pp/Core.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"

namespace pp {

MainLoop* requireMainThread(const char* function) {
  Module* module = Module::Get();
  Core* core = module != nullptr ? module->core() : nullptr;
  if (core == nullptr) return nullptr;
  MainLoop& loop = core->getMainLoop();
  if (!loop.isLoopThread()) {
    throw std::logic_error(std::string("pp::") + function + ": not on the main thread");
  }
  return &loop;
}

}  // namespace pp

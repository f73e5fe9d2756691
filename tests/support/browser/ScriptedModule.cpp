/*
 * Gives browser tests a module and instances that append a line to the shared ModuleScript log for
 * each construction, destruction and browser call. Their return values and their message, view and
 * input handling come from that script.
 */
#include "support/browser/ScriptedModule.h"

#include "pp/Rect.h"

namespace support {

ScriptedInstance::ScriptedInstance(PP_Instance instance, ModuleScript& script)
    : pp::Instance(instance), script_(script) {
  log("instance " + std::to_string(instance));
}

ScriptedInstance::~ScriptedInstance() {
  log("~instance " + std::to_string(pp_instance()));
}

bool ScriptedInstance::Init(std::uint32_t argc, const char* argn[], const char* argv[]) {
  std::string line = "Init " + std::to_string(pp_instance());
  // Appends each argument as " name=value", so two arguments give, for example, "Init 1 a=b c=d".
  for (std::uint32_t i = 0; i < argc; ++i) line += std::string(" ") + argn[i] + "=" + argv[i];
  log(line);
  return script_.instanceInit;
}

void ScriptedInstance::DidChangeView(const pp::View& view) {
  const pp::Rect rect = view.GetRect();
  // Logs the view rectangle as "view x,y wxh", for example "view 0,0 640x480".
  log("view " + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
      std::to_string(rect.width()) + "x" + std::to_string(rect.height()));
  if (script_.onView) script_.onView(*this, view);
}

bool ScriptedInstance::HandleInputEvent(const pp::InputEvent& event) {
  log("input " + std::to_string(event.GetType()));
  // With no input script set, the event is reported as not handled.
  return script_.onInputEvent ? script_.onInputEvent(*this, event) : false;
}

void ScriptedInstance::HandleMessage(const pp::Var& message) {
  log("message " + (message.is_string() ? message.AsString()
                                        : "<type " + std::to_string(message.type()) + ">"));
  if (script_.onMessage) script_.onMessage(*this, message);
}

ScriptedModule::ScriptedModule(ModuleScript& script) : script_(script) {
  script_.log.push_back("module");
}

ScriptedModule::~ScriptedModule() {
  script_.log.push_back("~module");
}

bool ScriptedModule::Init() {
  script_.log.push_back("module Init");
  return script_.moduleInit;
}

pp::Instance* ScriptedModule::CreateInstance(PP_Instance instance) {
  // Returning null when the script says so lets a test make instance creation fail.
  if (!script_.createInstances) return nullptr;
  return new ScriptedInstance(instance, script_);
}

}  // namespace support

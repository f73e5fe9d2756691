// A plug-in module for browser-side tests: its instances log every call the
// browser makes into them (and the module logs its own), and run what the
// test scripts for a message, a view change or an input event.
//
// Made through browser::Browser::loadModule with a factory that returns
// `new ScriptedModule(script)`; the script outlives the module.
#ifndef SUPPORT_BROWSER_SCRIPTEDMODULE_H
#define SUPPORT_BROWSER_SCRIPTEDMODULE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pp/InputEvent.h"
#include "pp/Instance.h"
#include "pp/Module.h"
#include "pp/Var.h"
#include "pp/View.h"

namespace support {

class ScriptedInstance;

struct ModuleScript {
  std::vector<std::string> log;  // "module", "module Init", "instance 1", "Init 1 a=b", ...
  bool moduleInit = true;
  bool createInstances = true;
  bool instanceInit = true;
  std::function<void(ScriptedInstance&, const pp::Var&)> onMessage;
  std::function<void(ScriptedInstance&, const pp::View&)> onView;
  std::function<bool(ScriptedInstance&, const pp::InputEvent&)> onInputEvent;
};

class ScriptedInstance : public pp::Instance {
 public:
  ScriptedInstance(PP_Instance instance, ModuleScript& script);
  ~ScriptedInstance() override;

  bool Init(std::uint32_t argc, const char* argn[], const char* argv[]) override;
  void DidChangeView(const pp::View& view) override;
  bool HandleInputEvent(const pp::InputEvent& event) override;
  void HandleMessage(const pp::Var& message) override;

 private:
  void log(const std::string& line) { script_.log.push_back(line); }

  ModuleScript& script_;
};

class ScriptedModule : public pp::Module {
 public:
  explicit ScriptedModule(ModuleScript& script);
  ~ScriptedModule() override;

  bool Init() override;
  pp::Instance* CreateInstance(PP_Instance instance) override;

 private:
  ModuleScript& script_;
};

}  // namespace support

#endif  // SUPPORT_BROWSER_SCRIPTEDMODULE_H

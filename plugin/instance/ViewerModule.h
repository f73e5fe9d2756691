// nacl::ViewerModule: the plug-in module the browser loads once; it makes a
// nacl::ViewerInstance for each embedding element. pp::CreateModule (the
// module's entry point) makes one with the default options.
//
// Main thread only, like the browser's calls into it.
#ifndef INSTANCE_VIEWERMODULE_H
#define INSTANCE_VIEWERMODULE_H

#include "instance/InstanceOptions.h"
#include "pp/Module.h"

namespace nacl {

class ViewerModule : public pp::Module {
 public:
  ViewerModule();
  // Instances are built with `options` (tests: fake sessions, engine).
  explicit ViewerModule(const InstanceOptions& options);
  ~ViewerModule() override;

  // True.
  bool Init() override;
  // A new ViewerInstance, or null (one line written) when it cannot be built.
  pp::Instance* CreateInstance(PP_Instance instance) override;

 private:
  const InstanceOptions mOptions;
};

}  // namespace nacl

#endif  // INSTANCE_VIEWERMODULE_H

// A plug-in instance's handle as the browser's resource constructors take it
// (a socket is made "for an instance"). A value; any thread.
#ifndef PP_INSTANCEHANDLE_H
#define PP_INSTANCEHANDLE_H

#include "pp/Instance.h"
#include "pp/Types.h"

namespace pp {

class InstanceHandle {
 public:
  // The handle of `instance` (0 for null).
  InstanceHandle(const Instance* instance)  // NOLINT: converts implicitly, as in the real interface
      : pp_instance_(instance ? instance->pp_instance() : 0) {}
  explicit InstanceHandle(PP_Instance pp_instance) : pp_instance_(pp_instance) {}

  PP_Instance pp_instance() const { return pp_instance_; }

 private:
  PP_Instance pp_instance_;
};

}  // namespace pp

#endif  // PP_INSTANCEHANDLE_H

// Base of the plug-in's object for one instance on a page. The browser
// creates and destroys instances on the main thread; the module finds a live
// one by its handle (Module::InstanceForPPInstance).
//
// Construction registers the instance with the current module under its
// handle (unless the handle is 0, no module exists, or the handle is taken);
// destruction removes it. The browser's calls into an instance are the
// virtual operations below, all on the main thread.
#ifndef PP_INSTANCE_H
#define PP_INSTANCE_H

#include <cstdint>

#include "pp/Types.h"

namespace pp {

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  virtual ~Instance();

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  PP_Instance pp_instance() const { return pp_instance_; }

  // The embedding element's attributes, once after construction. Returning
  // false makes the browser drop the instance. Default: true.
  virtual bool Init(std::uint32_t argc, const char* argn[], const char* argv[]);
  // The instance gained or lost the keyboard focus. Default: nothing.
  virtual void DidChangeFocus(bool has_focus);

 private:
  const PP_Instance pp_instance_;
  bool registered_;
};

}  // namespace pp

#endif  // PP_INSTANCE_H

// The plug-in module: the process's one object through which plug-in code
// reaches the browser (its core interface) and finds its instances by handle.
//
// Constructing a Module makes it the process's module (Get) until it is
// destroyed; at most one exists at a time. It has no core interface until the
// host attaches the main-thread loop; detaching hides the core again, as when
// a browser lacks the interface. The host constructs and destroys it on the
// main thread, with no other thread using it; it must not outlive the loop.
//
// Get, core and InstanceForPPInstance are safe from any thread.
#ifndef PP_MODULE_H
#define PP_MODULE_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "pp/Types.h"

namespace pp {

class Core;
class Instance;
class MainLoop;

class Module {
 public:
  // Throws std::logic_error when another module exists.
  Module();
  virtual ~Module();

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The process's module, or null before one is made and after it is gone.
  static Module* Get();

  // The browser core interface, or null when there is none.
  Core* core();

  // The live instance with this handle, or null.
  Instance* InstanceForPPInstance(PP_Instance instance);

  // Host side. Gives the module a core over `loop`, which must outlive it.
  // Throws std::logic_error when the module was attached to another loop.
  void attachMainLoop(MainLoop& loop);
  // Host and test side. core() is null from now on; a Core already handed
  // out stays valid while the module lives.
  void detachMainLoop();

 private:
  friend class Instance;
  // Called by pp::Instance. A handle already taken stays with its instance.
  bool addInstance(PP_Instance handle, Instance* instance);
  void removeInstance(PP_Instance handle, Instance* instance);

  std::mutex mMutex;  // guards mInstances and mOwnedCore
  std::map<PP_Instance, Instance*> mInstances;
  std::unique_ptr<Core> mOwnedCore;
  MainLoop* mLoop = nullptr;
  std::atomic<Core*> mCore{nullptr};  // mOwnedCore while attached, else null
};

}  // namespace pp

#endif  // PP_MODULE_H

// The plug-in module: the process's one object through which plug-in code
// reaches the browser (its core interface) and finds its instances by handle.
//
// Constructing a Module makes it the process's module (Get) until it is
// destroyed; at most one exists at a time. It has no core interface until the
// host attaches the main-thread loop; detaching hides the core again, as when
// a browser lacks the interface. The host constructs and destroys it on the
// main thread, with no other thread using it; it must not outlive the loop.
//
// The browser side makes the module through pp::CreateModule, which the
// plug-in supplies, calls Init once, then CreateInstance for each element
// of the page that embeds it. Tests and tools may construct a Module
// directly; it then makes no instances of its own.
//
// Get, core, embedder and InstanceForPPInstance are safe from any thread.
#ifndef PP_MODULE_H
#define PP_MODULE_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "pp/Types.h"

namespace pp {

class Core;
class Embedder;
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

  // Once, after the main loop is attached. Returning false makes the browser
  // unload the module. Default: true.
  virtual bool Init();
  // A new instance for the browser's handle `instance`, which the browser
  // then owns and destroys; null refuses the element. Default: null.
  virtual Instance* CreateInstance(PP_Instance instance);

  // The browser core interface, or null when there is none.
  Core* core();
  // The browser side that takes messages and surfaces, or null.
  Embedder* embedder() { return mEmbedder.load(); }

  // The live instance with this handle, or null.
  Instance* InstanceForPPInstance(PP_Instance instance);

  // Host side. Gives the module a core over `loop`, which must outlive it.
  // Throws std::logic_error when the module was attached to another loop.
  void attachMainLoop(MainLoop& loop);
  // Host and test side. core() is null from now on; a Core already handed
  // out stays valid while the module lives.
  void detachMainLoop();
  // Host side. Messages, surfaces and the browser's answers go through
  // `embedder` (null: none), which must outlive the module or be detached.
  void attachEmbedder(Embedder* embedder) { mEmbedder.store(embedder); }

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
  std::atomic<Embedder*> mEmbedder{nullptr};
};

// The plug-in's entry point, which every module supplies: a new module, which
// the browser side owns from then on.
Module* CreateModule();

}  // namespace pp

#endif  // PP_MODULE_H

/*
 * Registers each instance with the module on construction and unregisters it on destruction only
 * if registration succeeded. The browser-facing virtuals are defaults. Outgoing calls check the
 * main thread, and messages reach the browser core through a deferred main-loop call.
 */
#include "pp/Instance.h"

#include "pp/Embedder.h"
#include "pp/Graphics2D.h"
#include "pp/MainLoop.h"
#include "pp/MainThread.h"
#include "pp/Module.h"
#include "pp/Var.h"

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

void Instance::DidChangeView(const View&) {}

bool Instance::HandleInputEvent(const InputEvent&) {
  return false;
}

void Instance::HandleMessage(const Var&) {}

void Instance::PostMessage(const Var& message) {
  MainLoop* loop = requireMainThread("Instance::PostMessage");
  if (loop == nullptr) return;
  // The handle and a copy of the message are captured by value, so delivery never touches this
  // object, which may be gone by the time the call runs.
  const PP_Instance instance = pp_instance_;
  loop->post([instance, message](std::int32_t result) {
    Module* module = Module::Get();
    Embedder* embedder = module != nullptr ? module->embedder() : nullptr;
    // A call aborted by the loop's destruction gets a result other than PP_OK and drops the
    // message; so does a module without a browser core.
    if (result == PP_OK && embedder != nullptr) embedder->deliverMessage(instance, message);
  });
}

bool Instance::BindGraphics(const Graphics2D& graphics) {
  requireMainThread("Instance::BindGraphics");
  if (graphics.is_null() || graphics.instance() != pp_instance_) return false;
  Module* module = Module::Get();
  // Also false when this object is not the one registered under its handle, as when registration
  // failed because the handle was already taken.
  if (module == nullptr || module->InstanceForPPInstance(pp_instance_) != this) return false;
  Embedder* embedder = module->embedder();
  if (embedder != nullptr && !embedder->isLiveInstance(pp_instance_)) return false;
  // Only the resource id is kept; with no browser core, binding still succeeds.
  bound_graphics_ = graphics.pp_resource();
  return true;
}

std::int32_t Instance::RequestInputEvents(std::uint32_t event_classes) {
  requireMainThread("Instance::RequestInputEvents");
  Module* module = Module::Get();
  Embedder* embedder = module != nullptr ? module->embedder() : nullptr;
  // Without a browser core the request is dropped, yet PP_OK is still returned; the final argument
  // marks the request as filtering or not.
  if (embedder != nullptr) embedder->requestInputEvents(pp_instance_, event_classes, false);
  return PP_OK;
}

std::int32_t Instance::RequestFilteringInputEvents(std::uint32_t event_classes) {
  requireMainThread("Instance::RequestFilteringInputEvents");
  Module* module = Module::Get();
  Embedder* embedder = module != nullptr ? module->embedder() : nullptr;
  if (embedder != nullptr) embedder->requestInputEvents(pp_instance_, event_classes, true);
  return PP_OK;
}

}  // namespace pp

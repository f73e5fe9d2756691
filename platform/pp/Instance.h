// Base of the plug-in's object for one instance on a page. The browser
// creates and destroys instances on the main thread; the module finds a live
// one by its handle (Module::InstanceForPPInstance).
//
// Construction registers the instance with the current module under its
// handle (unless the handle is 0, no module exists, or the handle is taken);
// destruction removes it. The browser's calls into an instance are the
// virtual operations below, all on the main thread. The calls an instance
// makes into the browser (PostMessage, BindGraphics, the input-event
// requests) are main-thread calls too: elsewhere they throw
// std::logic_error.
#ifndef PP_INSTANCE_H
#define PP_INSTANCE_H

#include <cstdint>

#include "pp/Types.h"

namespace pp {

class Graphics2D;
class InputEvent;
class Var;
class View;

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
  // The plug-in's area moved or changed size. Default: nothing.
  virtual void DidChangeView(const View& view);
  // An input event of a class the instance asked for; true when handled
  // (the browser then does nothing more with it). Default: false.
  virtual bool HandleInputEvent(const InputEvent& event);
  // A message the page posted. Default: nothing.
  virtual void HandleMessage(const Var& message);

  // Sends `message` to the page: it arrives there later, on the loop, in the
  // order of posting, never inside this call. Without a browser it is
  // dropped.
  void PostMessage(const Var& message);
  // Makes `graphics` the surface whose flushes the page shows, in place of
  // any bound before. False for a null surface, one made for another
  // instance, or an instance the browser no longer has.
  bool BindGraphics(const Graphics2D& graphics);
  // Asks for input events of the classes in `event_classes` (a mask of
  // PP_InputEvent_Class), replacing the mask asked for before; filtered
  // classes reach HandleInputEvent before the page sees them. PP_OK.
  std::int32_t RequestInputEvents(std::uint32_t event_classes);
  std::int32_t RequestFilteringInputEvents(std::uint32_t event_classes);

 private:
  friend class Graphics2D;

  const PP_Instance pp_instance_;
  bool registered_;
  PP_Resource bound_graphics_ = 0;  // main thread
};

}  // namespace pp

#endif  // PP_INSTANCE_H

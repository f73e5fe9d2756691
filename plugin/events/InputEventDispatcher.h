// Routes browser input events to the registered handlers: each event goes
// to the first handler, in order of the handlers' addresses, that takes its
// type. With no handler registered (as the module runs: keys and pointer
// reach sessions through page requests) it asks the browser for no event
// classes and answers every event as not handled.
//
// Main thread only.
#ifndef NACL_EVENTS_INPUTEVENTDISPATCHER_H
#define NACL_EVENTS_INPUTEVENTDISPATCHER_H

#include <memory>
#include <vector>

#include "events/InputEventHandler.h"
#include "pp/Instance.h"
#include "util/Uncopyable.h"

namespace nacl {

class InputEventDispatcher : public util::Uncopyable {
 public:
  InputEventDispatcher();
  ~InputEventDispatcher() override;

  // Adds `handler`; an empty pointer is a util::Assertion.
  void registerEventHandler(const std::shared_ptr<InputEventHandler>& handler);
  // Asks `instance` for the filtering classes of the filtering handlers,
  // then for the ordinary classes of the others (both calls always made).
  void requestInputEvents(pp::Instance& instance);
  // What the first handler taking the event's type answers; false when
  // none takes it.
  bool dispatchInputEvent(const pp::InputEvent& event);

 private:
  std::vector<std::shared_ptr<InputEventHandler>> mHandlers;  // by address
};

}  // namespace nacl

#endif  // NACL_EVENTS_INPUTEVENTDISPATCHER_H

/*
 * Keeps the handlers in address order, merges the event classes they want into one filtering and
 * one ordinary request, and passes each event to the first handler that takes its type.
 */
#include "events/InputEventDispatcher.h"

#include <algorithm>
#include <functional>

#include "util/Assertion.h"

namespace nacl {

InputEventDispatcher::InputEventDispatcher() = default;

InputEventDispatcher::~InputEventDispatcher() = default;

void InputEventDispatcher::registerEventHandler(const std::shared_ptr<InputEventHandler>& handler) {
  UTIL_CHECK(handler != nullptr);
  mHandlers.push_back(handler);
  // Sorting after each push keeps address order whatever the registration order; a pointer
  // registered twice stays in twice, side by side.
  std::sort(
      mHandlers.begin(), mHandlers.end(),
      [](const std::shared_ptr<InputEventHandler>& a, const std::shared_ptr<InputEventHandler>& b) {
        return std::less<const InputEventHandler*>()(a.get(), b.get());
      });
}

void InputEventDispatcher::requestInputEvents(pp::Instance& instance) {
  uint32_t filtering = 0;
  uint32_t ordinary = 0;
  for (const auto& handler : mHandlers) {
    (handler->isFiltering() ? filtering : ordinary) |= handler->getEventClasses();
  }
  instance.RequestFilteringInputEvents(filtering);
  instance.RequestInputEvents(ordinary);
}

bool InputEventDispatcher::dispatchInputEvent(const pp::InputEvent& event) {
  const PP_InputEvent_Type type = event.GetType();
  for (const auto& entry : mHandlers) {
    if (entry->canHandle(type)) {
      const std::shared_ptr<InputEventHandler> handler = entry;  // held for the call
      // The first taker's answer is final: a false here does not pass the event on to later
      // handlers.
      return handler->handleEvent(event);
    }
  }
  return false;
}

}  // namespace nacl

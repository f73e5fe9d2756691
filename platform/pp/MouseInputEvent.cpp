/*
 * Reads mouse fields from the shared data of an InputEvent. An event without data, whether
 * default-made, converted from another class or built with a non-mouse type, answers with fixed
 * defaults.
 */
#include "pp/MouseInputEvent.h"

#include <memory>

namespace pp {

MouseInputEvent::MouseInputEvent(const InputEvent& event)
    : InputEvent(dataOf(event, PP_INPUTEVENT_CLASS_MOUSE)) {}

MouseInputEvent::MouseInputEvent(const InstanceHandle&, PP_InputEvent_Type type,
                                 double time_stamp, std::uint32_t modifiers,
                                 PP_InputEvent_MouseButton mouse_button,
                                 const Point& mouse_position, std::int32_t click_count) {
  // Returning before setData leaves the event with no data, so it is null.
  if (ClassOf(type) != PP_INPUTEVENT_CLASS_MOUSE) return;
  auto made = std::make_shared<Data>();
  made->type = type;
  made->timeStamp = time_stamp;
  made->modifiers = modifiers;
  made->button = mouse_button;
  made->position = mouse_position;
  made->clickCount = click_count;
  setData(std::move(made));
}

PP_InputEvent_MouseButton MouseInputEvent::GetButton() const {
  // With no data, each getter falls back: no button, a point of (0, 0), and a click count of 0.
  return data() ? data()->button : PP_INPUTEVENT_MOUSEBUTTON_NONE;
}

Point MouseInputEvent::GetPosition() const {
  return data() ? data()->position : Point();
}

std::int32_t MouseInputEvent::GetClickCount() const {
  return data() ? data()->clickCount : 0;
}

}  // namespace pp

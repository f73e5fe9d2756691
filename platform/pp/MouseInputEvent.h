// A mouse event (down, up, move, enter, leave): the button that changed and
// the position in the plug-in's area. A value; any thread.
#ifndef PP_MOUSEINPUTEVENT_H
#define PP_MOUSEINPUTEVENT_H

#include <cstdint>

#include "pp/InputEvent.h"
#include "pp/InstanceHandle.h"
#include "pp/Point.h"
#include "pp/Types.h"

namespace pp {

class MouseInputEvent : public InputEvent {
 public:
  // Null.
  MouseInputEvent() = default;
  // The same event read as a mouse event; null when it is not one.
  explicit MouseInputEvent(const InputEvent& event);
  // A new mouse event, as the browser makes them; null for a type of another
  // class.
  MouseInputEvent(const InstanceHandle& instance, PP_InputEvent_Type type, double time_stamp,
                  std::uint32_t modifiers, PP_InputEvent_MouseButton mouse_button,
                  const Point& mouse_position, std::int32_t click_count);

  // PP_INPUTEVENT_MOUSEBUTTON_NONE for a move, enter or leave.
  PP_InputEvent_MouseButton GetButton() const;
  // May lie outside the area (negative, too large) while a button is held.
  Point GetPosition() const;
  std::int32_t GetClickCount() const;
};

}  // namespace pp

#endif  // PP_MOUSEINPUTEVENT_H

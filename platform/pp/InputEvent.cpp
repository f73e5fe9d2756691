/*
 * Reads the shared, unchanging event data, answering zero or undefined for a null event. It also
 * maps each type to its class, so the key and mouse views can refuse events of another class.
 */
#include "pp/InputEvent.h"

namespace pp {

PP_InputEvent_Type InputEvent::GetType() const {
  return data_ ? data_->type : PP_INPUTEVENT_TYPE_UNDEFINED;
}

double InputEvent::GetTimeStamp() const {
  return data_ ? data_->timeStamp : 0;
}

std::uint32_t InputEvent::GetModifiers() const {
  return data_ ? data_->modifiers : 0;
}

std::shared_ptr<const InputEvent::Data> InputEvent::dataOf(const InputEvent& event,
                                                          PP_InputEvent_Class eventClass) {
  // A null event's UNDEFINED type maps to class 0, so asking for a real class yields null data.
  return ClassOf(event.GetType()) == eventClass ? event.data_ : nullptr;
}

PP_InputEvent_Class InputEvent::ClassOf(PP_InputEvent_Type type) {
  switch (type) {
    case PP_INPUTEVENT_TYPE_MOUSEDOWN:
    case PP_INPUTEVENT_TYPE_MOUSEUP:
    case PP_INPUTEVENT_TYPE_MOUSEMOVE:
    case PP_INPUTEVENT_TYPE_MOUSEENTER:
    case PP_INPUTEVENT_TYPE_MOUSELEAVE:
      return PP_INPUTEVENT_CLASS_MOUSE;
    case PP_INPUTEVENT_TYPE_WHEEL:
      return PP_INPUTEVENT_CLASS_WHEEL;
    case PP_INPUTEVENT_TYPE_RAWKEYDOWN:
    case PP_INPUTEVENT_TYPE_KEYDOWN:
    case PP_INPUTEVENT_TYPE_KEYUP:
    case PP_INPUTEVENT_TYPE_CHAR:
      return PP_INPUTEVENT_CLASS_KEYBOARD;
    default:
      // Class 0 means no class, for UNDEFINED and for any type not listed.
      return static_cast<PP_InputEvent_Class>(0);
  }
}

}  // namespace pp

/*
 * Builds key events in one of two ways: by viewing an existing event, whose data is shared only if
 * its type is a key type, or by making fresh data. Anything else stays null, and the getters then
 * return zero or undefined.
 */
#include "pp/KeyboardInputEvent.h"

#include <memory>

namespace pp {

KeyboardInputEvent::KeyboardInputEvent(const InputEvent& event)
    : InputEvent(dataOf(event, PP_INPUTEVENT_CLASS_KEYBOARD)) {}

KeyboardInputEvent::KeyboardInputEvent(const InstanceHandle&, PP_InputEvent_Type type,
                                       double time_stamp, std::uint32_t modifiers,
                                       std::uint32_t key_code, const Var& character_text) {
  if (ClassOf(type) != PP_INPUTEVENT_CLASS_KEYBOARD) return;
  auto made = std::make_shared<Data>();
  made->type = type;
  made->timeStamp = time_stamp;
  made->modifiers = modifiers;
  made->keyCode = key_code;
  // Text is kept only for CHAR events; other key types keep an undefined Var, whatever text was
  // passed.
  if (type == PP_INPUTEVENT_TYPE_CHAR) made->characterText = character_text;
  setData(std::move(made));
}

std::uint32_t KeyboardInputEvent::GetKeyCode() const {
  return data() ? data()->keyCode : 0;
}

Var KeyboardInputEvent::GetCharacterText() const {
  return data() ? data()->characterText : Var();
}

}  // namespace pp

// A key event (raw key down, key down, key up, character): the browser's key
// code (the Windows virtual-key numbering) and, for a character, its UTF-8
// text. A value; any thread.
#ifndef PP_KEYBOARDINPUTEVENT_H
#define PP_KEYBOARDINPUTEVENT_H

#include <cstdint>

#include "pp/InputEvent.h"
#include "pp/InstanceHandle.h"
#include "pp/Types.h"
#include "pp/Var.h"

namespace pp {

class KeyboardInputEvent : public InputEvent {
 public:
  // Null.
  KeyboardInputEvent() = default;
  // The same event read as a key event; null when it is not one.
  explicit KeyboardInputEvent(const InputEvent& event);
  // A new key event, as the browser makes them; null for a type of another
  // class.
  KeyboardInputEvent(const InstanceHandle& instance, PP_InputEvent_Type type, double time_stamp,
                     std::uint32_t modifiers, std::uint32_t key_code,
                     const Var& character_text);

  std::uint32_t GetKeyCode() const;
  // The character's text (a string) for a character event, else undefined.
  Var GetCharacterText() const;
};

}  // namespace pp

#endif  // PP_KEYBOARDINPUTEVENT_H

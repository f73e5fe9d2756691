/*
 * Reads a browser keyboard event's type, key code, modifiers and character text, lets
 * keyEventAction choose what to send, and forwards that to the sender, answering handled only when
 * something was sent.
 */
#include "events/KeyEventHandler.h"

#include <string>

#include "events/InputRules.h"
#include "events/KeyEventSender.h"
#include "pp/KeyboardInputEvent.h"

namespace nacl {

std::shared_ptr<KeyEventHandler> KeyEventHandler::create(KeyEventSender* sender) {
  return std::shared_ptr<KeyEventHandler>(new KeyEventHandler(sender));
}

bool KeyEventHandler::canHandle(PP_InputEvent_Type type) {
  // Char and raw key down types are not taken, so the dispatcher gives them to other handlers or
  // answers them as unhandled.
  return type == PP_INPUTEVENT_TYPE_KEYDOWN || type == PP_INPUTEVENT_TYPE_KEYUP;
}

uint32_t KeyEventHandler::getEventClasses() {
  return PP_INPUTEVENT_CLASS_KEYBOARD;
}

bool KeyEventHandler::isFiltering() {
  return true;
}

bool KeyEventHandler::handleEvent(const pp::InputEvent& event) {
  const pp::KeyboardInputEvent key(event);
  if (key.is_null()) return false;
  const pp::Var text = key.GetCharacterText();
  std::string characters;
  // A text that is not a string passes null, not an empty string, to keyEventAction; either way
  // the key code decides.
  if (text.is_string()) characters = text.AsString();
  const KeyEventAction action =
      keyEventAction(key.GetType(), static_cast<int>(key.GetKeyCode()), key.GetModifiers(),
                     text.is_string() ? &characters : nullptr);
  switch (action.kind) {
    case KeyEventAction::kKeyEvent:
      mSender->sendKeyEvent(action.keyEventType, action.value);
      return true;
    case KeyEventAction::kCharacter:
      mSender->sendCharacter(static_cast<int>(action.value));
      return true;
    case KeyEventAction::kNothing:
      break;
  }
  return false;
}

}  // namespace nacl

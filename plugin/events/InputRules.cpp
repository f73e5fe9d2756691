/*
 * Turns the fields of a browser mouse or key event into what a session gets: a button mask, a
 * 16-bit position, or a key or character action.
 */
#include "events/InputRules.h"

#include "events/CharacterCode.h"
#include "events/KeyCodes.h"
#include "events/KeyEventSender.h"

namespace nacl {

int mouseButtonMask(int type, int button, uint32_t modifiers) {
  // Example: button 1 (middle) gives bit 2; with left held (0x40), a mouse down gives 2 | 1 = 3
  // and the matching up gives 1 & ~2 = 1.
  const int bit = button == 0 ? 1 : button == 1 ? 2 : button == 2 ? 4 : 0;
  int held = 0;
  if ((modifiers & kLeftButtonDownModifier) != 0) held |= 1;
  if ((modifiers & kMiddleButtonDownModifier) != 0) held |= 2;
  if ((modifiers & kRightButtonDownModifier) != 0) held |= 4;
  switch (type) {
    case kMouseDownEvent:
      return bit | held;
    case kMouseUpEvent:
      return held & ~bit;
    case kMouseMoveEvent:
    case kMouseEnterEvent:
      return held;
    default:
      return 0;
  }
}

bool pointerPosition(int x, int y, uint16_t* sessionX, uint16_t* sessionY) {
  // The cast makes -1 read as 4294967295, so negative coordinates fail the same test as those
  // above 65535.
  if (static_cast<uint32_t>(x) > 65535u || static_cast<uint32_t>(y) > 65535u) return false;
  *sessionX = static_cast<uint16_t>(x);
  *sessionY = static_cast<uint16_t>(y);
  return true;
}

KeyEventAction keyEventAction(int type, int keyCode, uint32_t modifiers,
                              const std::string* characterText) {
  KeyEventAction action;
  const uint32_t character = characterText != nullptr ? firstCodePoint(*characterText) : 0;
  // A character text wins over the key code: a key down carrying text sends nothing, and only a
  // char event sends the character.
  if (character != 0) {
    if (type == kCharEvent) {
      action.kind = KeyEventAction::kCharacter;
      action.value = character;
    }
    return action;
  }
  const uint32_t keysym = virtualKeyToKeysym(keyCode, (modifiers & kShiftModifier) != 0);
  if (keysym == 0) return action;
  if (type == kRawKeyDownEvent || type == kKeyDownEvent) {
    action.kind = KeyEventAction::kKeyEvent;
    action.keyEventType = KeyEventSender::kKeyDown;
  } else if (type == kKeyUpEvent) {
    action.kind = KeyEventAction::kKeyEvent;
    action.keyEventType = KeyEventSender::kKeyUp;
  } else {
    return action;
  }
  action.value = keysym;
  return action;
}

}  // namespace nacl

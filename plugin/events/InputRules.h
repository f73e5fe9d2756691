// What the browser input handlers make of an event, apart from reading it:
// the button mask of a mouse event, whether a position fits the 16 bits
// sessions take, and what a key event sends. The handlers over the
// browser's event objects read the fields and apply these. Pure; any
// thread.
//
// Event types and modifier bits are the browser's input-event numbering.
#ifndef NACL_EVENTS_INPUTRULES_H
#define NACL_EVENTS_INPUTRULES_H

#include <cstdint>
#include <string>

namespace nacl {

enum InputEventType {
  kMouseDownEvent = 0,
  kMouseUpEvent = 1,
  kMouseMoveEvent = 2,
  kMouseEnterEvent = 3,
  kMouseLeaveEvent = 4,
  kWheelEvent = 5,
  kRawKeyDownEvent = 6,
  kKeyDownEvent = 7,
  kKeyUpEvent = 8,
  kCharEvent = 9,
};

constexpr uint32_t kShiftModifier = 0x1;
constexpr uint32_t kLeftButtonDownModifier = 0x40;
constexpr uint32_t kMiddleButtonDownModifier = 0x80;
constexpr uint32_t kRightButtonDownModifier = 0x100;

// The button mask (1 left, 2 middle, 4 right) a mouse event of `type` sends
// for `button` (0 left, 1 middle, 2 right, anything else none) with the
// buttons `modifiers` says are held: down adds the button, up removes it,
// move and enter keep what is held, leave and other types give 0.
int mouseButtonMask(int type, int button, uint32_t modifiers);

// The position as sessions take it, or false when x or y, read as an
// unsigned 32-bit number, is above 65535 (negative coordinates included).
bool pointerPosition(int x, int y, uint16_t* sessionX, uint16_t* sessionY);

// What a key event sends.
struct KeyEventAction {
  enum Kind { kNothing, kKeyEvent, kCharacter };
  Kind kind = kNothing;
  int keyEventType = 0;  // for kKeyEvent: 2 key down, 1 key up
  uint32_t value = 0;    // the keysym, or the character's code point
};

// A key event of `type` with `keyCode` and `modifiers`, and its character
// text when the event has one (null when not): a text starting with a
// character makes a character event, which only the character type sends;
// otherwise the key's keysym (shift from the modifiers) goes with raw key
// down and key down as a press, with key up as a release. An event without
// keysym or character sends nothing.
KeyEventAction keyEventAction(int type, int keyCode, uint32_t modifiers,
                              const std::string* characterText);

}  // namespace nacl

#endif  // NACL_EVENTS_INPUTRULES_H

// Where a browser key handler sends what it read: key events with their
// keysym and typed characters. The application manager implements it.
// Main thread only.
#ifndef NACL_EVENTS_KEYEVENTSENDER_H
#define NACL_EVENTS_KEYEVENTSENDER_H

#include <cstdint>

namespace nacl {

class KeyEventSender {
 public:
  enum EventType { kKeyUp = 1, kKeyDown = 2 };

  virtual ~KeyEventSender() = default;

  // `type` is kKeyDown or kKeyUp.
  virtual void sendKeyEvent(int type, uint32_t keysym) = 0;
  // A Unicode code point (CharacterCode.h).
  virtual void sendCharacter(int character) = 0;
};

}  // namespace nacl

#endif  // NACL_EVENTS_KEYEVENTSENDER_H

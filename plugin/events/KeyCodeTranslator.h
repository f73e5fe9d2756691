// Turns the key code and modifiers of a page key event into a keysym: the
// shift state is bit 0 of the modifiers, the other bits are ignored. No
// state; any thread.
#ifndef NACL_EVENTS_KEYCODETRANSLATOR_H
#define NACL_EVENTS_KEYCODETRANSLATOR_H

#include <cstdint>

namespace nacl {

class KeyCodeTranslator {
 public:
  // virtualKeyToKeysym(keyCode, modifiers & 1); 0 for a code without keysym.
  uint32_t toKeysym(int keyCode, int modifiers) const;
};

}  // namespace nacl

#endif  // NACL_EVENTS_KEYCODETRANSLATOR_H

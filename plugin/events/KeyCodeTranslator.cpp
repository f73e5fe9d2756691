/*
 * Reads bit 0 of the modifiers as shift and looks up the keysym.
 */
#include "events/KeyCodeTranslator.h"

#include "events/KeyCodes.h"

namespace nacl {

uint32_t KeyCodeTranslator::toKeysym(int keyCode, int modifiers) const {
  return virtualKeyToKeysym(keyCode, (modifiers & 1) != 0);
}

}  // namespace nacl

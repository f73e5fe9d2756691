// Browser key codes (the Windows virtual-key numbering) to X keysyms.
// Only codes 8 to 244 have keysyms; every other code, and every code in
// that range the table leaves out, gives 0 (no keysym). Shift changes only
// Tab, the digits, the letters and the eleven punctuation keys; no other
// modifier (Caps Lock included) is looked at.
#ifndef NACL_EVENTS_KEYCODES_H
#define NACL_EVENTS_KEYCODES_H

#include <cstdint>

namespace nacl {

// The keysym of `keyCode`, shifted when `shift` is true.
uint32_t virtualKeyToKeysym(int keyCode, bool shift);

}  // namespace nacl

#endif  // NACL_EVENTS_KEYCODES_H

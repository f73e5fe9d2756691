// The built-in tables behind the keysym services (Keysyms.h): the legacy
// keysym / Unicode pairs (generated, LegacyKeysymTable.cpp), the aliases
// that give a keysym its canonical twin, and the keysyms sent as device
// keys. Each table ends with an entry whose keysym is 0. Constant data:
// safe from any thread.
#ifndef QOVVIEWERSDK_KEYSYMTABLES_H
#define QOVVIEWERSDK_KEYSYMTABLES_H

#include <cstdint>

namespace qovviewersdk {

struct KeysymPair {
  uint32_t keysym;
  uint32_t codePoint;
};

struct KeysymAlias {
  uint32_t keysym;
  uint32_t canonical;
};

// A device key of the "Device" extension.
struct KeysymProperty {
  uint8_t code;
  uint32_t value;
};

struct KeysymPropertyEntry {
  uint32_t keysym;
  KeysymProperty property;
};

// No keysym and no code point occurs twice.
extern const KeysymPair kLegacyKeysymTable[];
extern const int kLegacyKeysymCount;  // 748, without the terminator

extern const KeysymAlias kKeysymAliasTable[];
extern const int kKeysymAliasCount;  // 42

extern const KeysymPropertyEntry kKeysymPropertyTable[];
extern const int kKeysymPropertyCount;  // 38

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_KEYSYMTABLES_H

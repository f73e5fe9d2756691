// The engine's keysym services: conversion between X keysyms and Unicode
// code points, the canonical form of a keysym, and the keysyms that travel
// as device keys of the "Device" extension.
//
// Latin-1 keysyms equal their code points; other code points up to
// 0x10FFFF without a legacy keysym become Unicode keysyms, 0x1000000 plus
// the code point. The legacy pairs, the aliases and the device keys come
// from KeysymTables.h and are looked up in maps that the two initialise
// functions build. Until they are called, only the fixed rules apply and no
// keysym is a device key.
//
// Thread rule: every function is safe from any thread at any time. Each
// map is built once, on the first initialise, and never written again: a
// later initialise (the engine's initialisation may run again while
// viewers convert keys) finds it built and changes nothing, so readers
// need no lock.
#ifndef QOVVIEWERSDK_KEYSYMS_H
#define QOVVIEWERSDK_KEYSYMS_H

#include <cstdint>

#include "viewersdk/keysyms/KeysymTables.h"

namespace qovviewersdk {

// The keysym for a code point, or 0 when there is none (control
// characters other than the five control keys, U+000D among them, and
// values above 0x10FFFF).
uint32_t unicodeToKeysym(uint32_t codePoint);

// The code point for a keysym, or 0 when there is none. Keysyms above 0xFF
// are canonicalised first, so keypad digits give digits and KP_Enter gives
// U+000A.
uint32_t keysymToUnicode(uint32_t keysym);

// A Unicode keysym turned back into its legacy keysym where one exists (0
// for a code point without any keysym), then replaced by its alias when it
// has one.
uint32_t canonicalKeysym(uint32_t keysym);

// Build the conversion maps (legacy pairs and aliases) and the device-key
// map, once; later calls do nothing.
void initialiseKeysymMaps();
void initialiseKeysymProperties();

// The device key sent for exactly this keysym, or null. The entry is
// static.
const KeysymProperty* findKeysymProperty(uint32_t keysym);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_KEYSYMS_H

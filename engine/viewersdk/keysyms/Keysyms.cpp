/*
 * Converts between X keysyms and Unicode code points using fixed rules plus lookups in maps built
 * from the constant tables. Each initialise function builds its map once and publishes it through
 * an atomic pointer with release order. Readers load that pointer with acquire order and, while it
 * is still null, apply only the fixed rules. keysymToUnicode goes through canonicalKeysym, which
 * in turn goes through unicodeToKeysym.
 */
#include "viewersdk/keysyms/Keysyms.h"

#include <atomic>
#include <map>
#include <mutex>

namespace qovviewersdk {

namespace {

// Unicode keysyms run from 0x1000000 to 0x11FFFFF, and masking with 0x1FFFFF yields the code
// point, so 0x1000101 gives 0x101.
constexpr uint32_t kUnicodeKeysymBase = 0x1000000;
constexpr uint32_t kUnicodeKeysymLast = 0x11FFFFF;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

struct ConversionMaps {
  std::map<uint32_t, uint32_t> unicodeToLegacy;
  std::map<uint32_t, uint32_t> legacyToUnicode;
  std::map<uint32_t, uint32_t> keysymAliases;
};

// Published once with release order and never freed: a reader may still
// hold one while the process exits.
std::atomic<const ConversionMaps*> gConversionMaps{nullptr};
std::atomic<const std::map<uint32_t, KeysymProperty>*> gKeysymProperties{nullptr};

const ConversionMaps* conversionMaps() {
  return gConversionMaps.load(std::memory_order_acquire);
}

bool isLatin1(uint32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
}

bool isUnicodeKeysym(uint32_t keysym) {
  return keysym >= kUnicodeKeysymBase && keysym <= kUnicodeKeysymLast;
}

}  // namespace

uint32_t unicodeToKeysym(uint32_t codePoint) {
  // Latin-1 is answered before any lookup, so it works before initialisation.
  if (isLatin1(codePoint)) return codePoint;
  if (const ConversionMaps* maps = conversionMaps()) {
    auto found = maps->unicodeToLegacy.find(codePoint);
    if (found != maps->unicodeToLegacy.end()) return found->second;
  }
  // A code point P from 0x100 that has no legacy pair becomes 0x1000000 + P; control characters
  // and values past 0x10FFFF fall through to 0.
  if (codePoint >= 0x100 && codePoint <= kLastCodePoint) return kUnicodeKeysymBase + codePoint;
  return 0;
}

uint32_t canonicalKeysym(uint32_t keysym) {
  // Here 0x1000041 becomes 0x41, while a Unicode keysym past 0x10FFFF becomes 0, which no alias
  // maps.
  if (isUnicodeKeysym(keysym)) keysym = unicodeToKeysym(keysym & 0x1FFFFF);
  if (const ConversionMaps* maps = conversionMaps()) {
    auto found = maps->keysymAliases.find(keysym);
    if (found != maps->keysymAliases.end()) return found->second;
  }
  return keysym;
}

uint32_t keysymToUnicode(uint32_t keysym) {
  // Canonicalising may land at or below 0xFF (0x1000041 gives 0x41), hence the Latin-1 test comes
  // after it; 0 and control values there give 0.
  if (keysym > 0xFF) keysym = canonicalKeysym(keysym);
  if (keysym <= 0xFF) return isLatin1(keysym) ? keysym : 0;
  if (isUnicodeKeysym(keysym)) return keysym & 0x1FFFFF;
  if (const ConversionMaps* maps = conversionMaps()) {
    auto found = maps->legacyToUnicode.find(keysym);
    if (found != maps->legacyToUnicode.end()) return found->second;
  }
  return 0;
}

void initialiseKeysymMaps() {
  static std::once_flag once;
  std::call_once(once, [] {
    ConversionMaps* maps = new ConversionMaps;
    // The loop stops at the terminator entry, whose keysym is 0.
    for (const KeysymPair* p = kLegacyKeysymTable; p->keysym != 0; ++p) {
      maps->unicodeToLegacy[p->codePoint] = p->keysym;
      maps->legacyToUnicode[p->keysym] = p->codePoint;
    }
    for (const KeysymAlias* a = kKeysymAliasTable; a->keysym != 0; ++a)
      maps->keysymAliases[a->keysym] = a->canonical;
    gConversionMaps.store(maps, std::memory_order_release);
  });
}

void initialiseKeysymProperties() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto* properties = new std::map<uint32_t, KeysymProperty>;
    for (const KeysymPropertyEntry* e = kKeysymPropertyTable; e->keysym != 0; ++e)
      (*properties)[e->keysym] = e->property;
    gKeysymProperties.store(properties, std::memory_order_release);
  });
}

const KeysymProperty* findKeysymProperty(uint32_t keysym) {
  const std::map<uint32_t, KeysymProperty>* properties =
      gKeysymProperties.load(std::memory_order_acquire);
  if (!properties) return nullptr;
  auto found = properties->find(keysym);
  // The pointer stays valid for the life of the process, because the map is never freed or
  // rewritten.
  return found == properties->end() ? nullptr : &found->second;
}

}  // namespace qovviewersdk

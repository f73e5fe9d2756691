// Before the engine's initialisation only the fixed rules apply. A program
// of its own: the maps are process-wide and, once built, stay built.
#include <gtest/gtest.h>

#include "viewersdk/keysyms/Keysyms.h"

namespace qovviewersdk {
namespace {

TEST(KeysymsUninitialisedTest, OnlyTheFixedRulesApply) {
  EXPECT_EQ(unicodeToKeysym(0x41), 0x41u);
  EXPECT_EQ(unicodeToKeysym(0x104), 0x1000104u);  // no legacy table yet
  EXPECT_EQ(unicodeToKeysym(0x0A), 0u);
  EXPECT_EQ(keysymToUnicode(0x10000E9), 0xE9u);
  EXPECT_EQ(keysymToUnicode(0x1A1), 0u);
  EXPECT_EQ(canonicalKeysym(0xFFE2), 0xFFE2u);  // no aliases yet
  EXPECT_EQ(findKeysymProperty(0xFF53), nullptr);

  initialiseKeysymMaps();
  EXPECT_EQ(unicodeToKeysym(0x104), 0x1A1u);
  EXPECT_EQ(canonicalKeysym(0xFFE2), 0xFFE1u);
  EXPECT_EQ(findKeysymProperty(0xFF53), nullptr);  // built separately
  initialiseKeysymProperties();
  ASSERT_NE(findKeysymProperty(0xFF53), nullptr);
}

}  // namespace
}  // namespace qovviewersdk

// Conversions on several threads while the engine initialises again: the
// maps are never rewritten, so readers see either no map or the whole one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "viewersdk/keysyms/Keysyms.h"

namespace qovviewersdk {
namespace {

TEST(KeysymsThreadsTest, ReadersRaceRepeatedInitialisation) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const uint32_t k = unicodeToKeysym(0x104);
        if (k != 0x1A1 && k != 0x1000104) ++wrong;
        const uint32_t c = keysymToUnicode(0xFFB5);
        if (c != 0x35 && c != 0) ++wrong;
        const KeysymProperty* p = findKeysymProperty(0xFF53);
        if (p && p->value != 0x6C) ++wrong;
      }
    });
  }
  for (int i = 0; i < 1000; ++i) {
    initialiseKeysymMaps();
    initialiseKeysymProperties();
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(unicodeToKeysym(0x104), 0x1A1u);
}

}  // namespace
}  // namespace qovviewersdk

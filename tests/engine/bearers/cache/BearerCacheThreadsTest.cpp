// Two viewer threads asking for one bearer at once load it once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bearers/cache/BearerCache.h"
#include "support/bearers/FakeBearer.h"

namespace {

using qovviewersdk::BearerCache;
using support::FakeBearer;

// Each of the 20 rounds starts from an empty cache, so every round races a fresh first load of
// "FAKE".
TEST(BearerCacheThreads, ConcurrentLookupsOfOneNameInitialiseOnce) {
  BearerCache& cache = BearerCache::instance();
  for (int round = 0; round < 20; ++round) {
    cache.clear();
    FakeBearer::reset();
    std::atomic<int> ready{0};
    bearerloader::BearerLoader* seen[2] = {nullptr, nullptr};
    auto lookup = [&](int i) {
      // Each thread counts itself in and then spins until both have arrived, so the two lookups
      // start as close together as possible.
      ++ready;
      while (ready < 2) std::this_thread::yield();
      seen[i] = &cache.getBearerLoader("FAKE", &FakeBearer::initialize);
    };
    std::thread a(lookup, 0);
    std::thread b(lookup, 1);
    a.join();
    b.join();
    // Exactly one initialize call, and both threads got the same loader back.
    EXPECT_EQ(FakeBearer::initializeCount(), 1);
    EXPECT_EQ(seen[0], seen[1]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_TRUE(seen[0]->isLoaded());
  }
  cache.clear();
  FakeBearer::reset();
}

}  // namespace

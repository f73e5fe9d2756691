// The process-wide bearer cache: one load per name, sticky failures, clear
// and reload, the load lines through the thread's sink, and blocks wiped
// before they are freed.
#include "bearers/cache/BearerCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/bearers/FakeBearer.h"
#include "support/plat/CapturingLogger.h"

namespace {

using qovviewersdk::BearerCache;
using support::FakeBearer;
using support::LogLine;

// A second entry point that fails the test if it is ever called, which shows that a lookup of an
// already cached name returns the existing loader and ignores whatever entry is passed this time.
QovBearer* otherInitialize(const char*, void*, QovBearerInterface*, size_t,
                           const QovBearerSupportingAPI*, size_t) {
  ADD_FAILURE() << "a cached name must not call another entry";
  return nullptr;
}

// The cache is a process-wide singleton, so it is cleared before and after each test, and the
// fake's counters are reset with it; otherwise loaders and initialize counts would carry over from
// one test into the next.
class BearerCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    BearerCache::instance().clear();
    FakeBearer::reset();
  }
  void TearDown() override {
    BearerCache::instance().clear();
    FakeBearer::reset();
  }

  support::CapturingLogger logger_;
  // Installs logger_ as this thread's default sink for the fixture's lifetime; logger_ is declared
  // first, so it is built before the scope that points at it and outlives it.
  support::ScopedDefaultLogger scoped_{&logger_};
};

// Builds the expected lines, each with level 30 and category "Bearer", which is the shape the
// cache's load lines take when they reach the sink.
std::vector<LogLine> bearerLines(std::initializer_list<const char*> texts) {
  std::vector<LogLine> lines;
  for (const char* t : texts) lines.push_back(LogLine{30, "Bearer", t});
  return lines;
}

TEST_F(BearerCacheTest, LoadsANameOnceAndLogsItThroughTheThreadsSink) {
  BearerCache& cache = BearerCache::instance();
  bearerloader::BearerLoader& first = cache.getBearerLoader("FAKE", &FakeBearer::initialize);
  // A different entry under the same name: the cached loader comes back, and otherInitialize is
  // never reached.
  bearerloader::BearerLoader& again = cache.getBearerLoader("FAKE", &otherInitialize);
  EXPECT_EQ(&first, &again);
  EXPECT_TRUE(first.isLoaded());
  // The cache itself is the loader's BearerContext, so the load lines go through the cache on
  // their way to the thread's sink.
  EXPECT_EQ(&first.context(), static_cast<bearerloader::BearerContext*>(&cache));
  EXPECT_EQ(FakeBearer::initializeCount(), 1);
  EXPECT_EQ(logger_.lines(), bearerLines({"Bearer 'FAKE' loaded successfully", "  Name = FAKE",
                                          "  Full name = <none>", "  Description = <none>",
                                          "  Version = <development>"}));
}

TEST_F(BearerCacheTest, FailedLoadSticksUntilClear) {
  FakeBearer::script().initializeReturnsNull = true;
  BearerCache& cache = BearerCache::instance();
  // Two passes: the second must throw the same message without calling initialize again, because
  // the failed load stays cached under "FAKE".
  for (int i = 0; i < 2; ++i) {
    try {
      cache.getBearerLoader("FAKE", &FakeBearer::initialize);
      FAIL() << "no exception";
    } catch (const BearerCache::LoadException& e) {
      EXPECT_STREQ(e.what(), "Failed to load bearer 'FAKE'");
    }
  }
  EXPECT_EQ(FakeBearer::initializeCount(), 1);
  EXPECT_EQ(logger_.lines(), bearerLines({"QovBearerInitialize() returned NULL"}));

  // Invalid names and missing entries fail the same way, silently.
  EXPECT_THROW(cache.getBearerLoader("nacl_tcp", &FakeBearer::initialize),
               BearerCache::LoadException);
  // A null entry and a null name also throw; the log count staying at 1 shows that none of these
  // three cases writes a line.
  EXPECT_THROW(cache.getBearerLoader("NONE", nullptr), BearerCache::LoadException);
  EXPECT_THROW(cache.getBearerLoader(nullptr, &FakeBearer::initialize), BearerCache::LoadException);
  EXPECT_EQ(logger_.count(), 1u);

  // Clearing drops the cached failure, so once the script stops returning null the next lookup
  // loads, and initialize runs for the second time.
  cache.clear();
  FakeBearer::script().initializeReturnsNull = false;
  EXPECT_TRUE(cache.getBearerLoader("FAKE", &FakeBearer::initialize).isLoaded());
  EXPECT_EQ(FakeBearer::initializeCount(), 2);
}

TEST_F(BearerCacheTest, ClearUnloadsAndTheNextLookupLoadsAgain) {
  BearerCache& cache = BearerCache::instance();
  // Clearing an empty cache destroys nothing; the destroyCount of 0 further down depends on this.
  cache.clear();  // empty: nothing happens
  cache.getBearerLoader("FAKE", &FakeBearer::initialize);
  cache.getBearerLoader("OTHER", &FakeBearer::initialize);
  EXPECT_EQ(FakeBearer::destroyCount(), 0);
  // Both loaded names are destroyed by clear, so destroyCount goes from 0 to 2.
  cache.clear();
  EXPECT_EQ(FakeBearer::destroyCount(), 2);
  // The logger is emptied here so the count of 5 further down covers only the reload's five lines.
  // Initialize then reaches 3: two first loads plus this one.
  logger_.clear();
  cache.getBearerLoader("FAKE", &FakeBearer::initialize);
  EXPECT_EQ(FakeBearer::initializeCount(), 3);
  EXPECT_EQ(logger_.count(), 5u);
}

TEST_F(BearerCacheTest, LinesAreDroppedOnAThreadWithoutASink) {
  // Replaces the fixture's sink with none on this thread; the load still succeeds and its five
  // lines are dropped, so logger_ stays empty.
  support::ScopedDefaultLogger none(nullptr);
  EXPECT_TRUE(BearerCache::instance().getBearerLoader("FAKE", &FakeBearer::initialize).isLoaded());
  EXPECT_EQ(logger_.count(), 0u);
}

// Watches the memory the cache gives back.
class WatchedCache : public BearerCache {
 public:
  // What one release saw: the size handed to releaseBlock, and whether every byte of the block was
  // zero at that moment.
  struct Released {
    size_t size;
    bool zeroed;
  };
  std::vector<Released> released;

 protected:
  // Inspects the block before passing it on to the base release, so zeroed records whether free()
  // had wiped the contents before releasing them. A size of 0 skips the loop and counts as zeroed.
  void releaseBlock(unsigned char* block, size_t size) override {
    bool zeroed = true;
    for (size_t i = 0; i < size; ++i) zeroed = zeroed && block[i] == 0;
    released.push_back(Released{size, zeroed});
    BearerCache::releaseBlock(block, size);
  }
};

// Each size, including 0, must give a non-null block aligned to max_align_t and filled with zeros.
// free() receives only the pointer, yet releaseBlock must see the size that was asked for, with
// the 'p' bytes already wiped.
TEST(BearerCacheMemory, BlocksAreZeroFilledAlignedAndWipedAtFree) {
  WatchedCache cache;
  for (size_t size : {size_t{0}, size_t{1}, size_t{9}, size_t{4096}}) {
    SCOPED_TRACE(size);
    unsigned char* block = static_cast<unsigned char*>(cache.allocate(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    for (size_t i = 0; i < size; ++i) EXPECT_EQ(block[i], 0);
    memset(block, 'p', size);  // a password, say
    // Cleared so that exactly one release, the one from this free(), is counted.
    cache.released.clear();
    cache.free(block);
    ASSERT_EQ(cache.released.size(), 1u);
    EXPECT_EQ(cache.released[0].size, size);
    EXPECT_TRUE(cache.released[0].zeroed);
  }
  // Freeing null releases nothing, and a request for SIZE_MAX gives null rather than a block.
  cache.free(nullptr);
  EXPECT_EQ(cache.allocate(SIZE_MAX), nullptr);
}

}  // namespace

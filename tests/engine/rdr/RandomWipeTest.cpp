// Checks what a random stream leaves in memory it gives back. Array
// allocations of this program are replaced so that the bytes of a watched
// block can be looked at just before the block is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "rdr/Random.h"
#include "rdr/RandomStream.h"
#include "support/irt/FakeRandom.h"

namespace {

// Set while a stream is being made: the first array of that size is its
// buffer.
size_t gWatchSize = 0;
void* gWatched = nullptr;
std::vector<uint8_t> gFreedBytes;

}  // namespace

void* operator new[](size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (gWatchSize != 0 && size == gWatchSize && !gWatched) gWatched = p;
  return p;
}

void operator delete[](void* p) noexcept {
  if (p && p == gWatched) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    gFreedBytes.assign(bytes, bytes + gWatchSize);
    gWatched = nullptr;
  }
  std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
  operator delete[](p);
}

namespace {

TEST(RandomStream, LeavesNoRandomBytesInTheMemoryItFrees) {
  rdr::impl::Random::initialise();
  support::FakeRandom fake;  // counting bytes from 0: every refill after the first is non-zero
  uint8_t nonce[16];
  gWatchSize = rdr::RandomStream::kBufSize;
  {
    rdr::RandomStream random;
    random.readBytesInto(nonce, sizeof(nonce));
    ASSERT_NE(nullptr, gWatched);
  }
  gWatchSize = 0;
  ASSERT_EQ(rdr::RandomStream::kBufSize, gFreedBytes.size());
  EXPECT_EQ(std::vector<uint8_t>(rdr::RandomStream::kBufSize, 0), gFreedBytes);
  EXPECT_EQ(15, nonce[15]);
}

}  // namespace

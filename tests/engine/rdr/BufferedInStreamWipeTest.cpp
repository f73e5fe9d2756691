// What a buffered stream that carries secrets leaves in the buffer it gives
// up when it grows. Array allocations of this program are replaced so that a
// watched block can be looked at just before it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "rdr/BufferedInStream.h"

namespace {

constexpr size_t kBufSize = 64;
void* gWatched = nullptr;
bool gWatching = false;
std::vector<uint8_t> gFreedBytes;

}  // namespace

void* operator new[](size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (gWatching && size == kBufSize && !gWatched) gWatched = p;
  return p;
}

void operator delete[](void* p) noexcept {
  if (p && p == gWatched) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    gFreedBytes.assign(bytes, bytes + kBufSize);
    gWatched = nullptr;
  }
  std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
  operator delete[](p);
}

namespace {

class SecretInStream : public rdr::BufferedInStream {
 public:
  SecretInStream() : BufferedInStream(kBufSize) {}
  void grow() { growBuffer(2 * kBufSize); }

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override {
    memset(dest, 0xa5, maxLength);
    return maxLength;
  }
};

TEST(BufferedInStreamWipe, GrowingWipesTheOldBufferOnlyWhenWipingIsOn) {
  for (bool wipe : {true, false}) {
    SCOPED_TRACE(wipe ? "wiping" : "not wiping");
    gFreedBytes.clear();
    gWatching = true;
    SecretInStream in;
    gWatching = false;
    ASSERT_NE(nullptr, gWatched);
    in.setWipe(wipe);
    in.readU8();
    in.grow();
    ASSERT_EQ(kBufSize, gFreedBytes.size());
    EXPECT_EQ(wipe, gFreedBytes == std::vector<uint8_t>(kBufSize, 0));
    EXPECT_EQ(0xa5, in.readU8());
  }
}

}  // namespace

// The native frame buffer: where a locked rectangle lies and which are
// refused, what a resize keeps, the size bounds, and the lock shared with a
// painter on another thread (a refusal leaves nothing held; a copy never
// sees half a rectangle).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "thread/Lock.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

using viewer::ViewerNativeFrameBuffer;

// Four bytes a pixel, so every stride below is the width times 4.
const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

// True when another thread can take the read side within a generous bound.
bool otherThreadCanRead(ViewerNativeFrameBuffer& buffer) {
  // The lock is taken on a separate thread because a write side held by the calling thread must
  // show up as a read that cannot proceed. If the lock cannot be taken within 20 seconds, the
  // function answers false.
  std::future<void> reader = std::async(std::launch::async, [&buffer] {
    thread::Lock lock(buffer.getReadLockable());
  });
  return reader.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// A buffer that was never resized has zero dimensions and null data, and it returns its
// construction format unchanged.
TEST(FrameBufferTest, ANewBufferIsEmptyAndKeepsItsFormat) {
  ViewerNativeFrameBuffer buffer(kFormat32);
  EXPECT_EQ(buffer.getWidth(), 0u);
  EXPECT_EQ(buffer.getHeight(), 0u);
  EXPECT_EQ(buffer.getStride(), 0u);
  EXPECT_EQ(buffer.getSize(), 0u);
  EXPECT_EQ(buffer.getData(), nullptr);
  const QovPixelFormat f = buffer.getPixelFormat();
  EXPECT_EQ(f.bitsPerPixel, 32);
  EXPECT_EQ(f.redShift, 16);
  EXPECT_EQ(f.blueMax, 255);
}

// An accepted answer lies top * stride + left * 4 bytes into the data. At width 640 the stride is
// 2560, so (10, 2) gives 2 * 2560 + 40 = 5160. The cases accept a right edge equal to the width,
// even for an empty rectangle. They refuse a top at or past the height, negative or inverted
// edges, a buffer with no rows, and a buffer that was never resized.
TEST(FrameBufferTest, ALockAnswersTheRectanglesAddressOrIsRefused) {
  struct Case {
    const char* name;
    uint16_t width, height;  // 0 x 0: never resized
    QovRectangle area;
    bool refused;
    // The expected byte distance from getData(); it is ignored for refused cases.
    size_t offset;
  };
  const Case cases[] = {
      {"(10, 2) at width 640", 640, 480, {10, 2, 20, 12}, false, 5160},
      {"the whole picture", 640, 480, {0, 0, 640, 480}, false, 0},
      {"right = width", 640, 480, {630, 0, 640, 1}, false, 2520},
      {"bottom = height", 640, 480, {0, 470, 1, 480}, false, 470 * 2560},
      {"empty at the far right", 640, 480, {640, 5, 640, 9}, false, 6 * 2560},
      {"left -1", 640, 480, {-1, 0, 10, 10}, true, 0},
      {"top -1", 640, 480, {0, -1, 10, 10}, true, 0},
      {"never resized", 0, 0, {0, 0, 1, 1}, true, 0},
      {"never resized, empty", 0, 0, {0, 0, 0, 0}, true, 0},
      {"right = width + 1", 640, 480, {630, 0, 641, 1}, true, 0},
      {"bottom past the end", 640, 480, {0, 470, 10, 481}, true, 0},
      {"origin past the end", 640, 480, {0, 481, 10, 482}, true, 0},
      {"inverted across", 640, 480, {20, 2, 10, 12}, true, 0},
      {"inverted down", 640, 480, {10, 12, 20, 2}, true, 0},
      {"no rows", 640, 0, {0, 0, 0, 0}, true, 0},
      {"empty at the far corner", 640, 480, {640, 480, 640, 480}, true, 0},
      {"empty below the last row", 640, 480, {0, 480, 0, 480}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerNativeFrameBuffer buffer(kFormat32);
    // Cases given as 0 x 0 skip the resize, so they exercise the untouched empty buffer.
    if (c.width != 0 || c.height != 0) buffer.resize(c.width, c.height);
    // The stride starts at -7 so the refusal check proves the stride was written back as 0, not
    // merely left alone.
    int32_t stride = -7;
    if (c.refused) {
      EXPECT_THROW(buffer.lockRectangleEx(c.area, stride, QovViewerLockRectangleReasonUpdate),
                   util::Assertion);
      EXPECT_EQ(stride, 0);
      // lockRectangleEx takes the write side. A refusal that kept it held would block this reader
      // until the 20 second bound ran out.
      EXPECT_TRUE(otherThreadCanRead(buffer)) << "a refusal leaves the write side held";
      continue;
    }
    // The answer points at the rectangle's first byte, while the stride is the whole row (640 * 4
    // = 2560), not the rectangle's width.
    void* pixels = buffer.lockRectangleEx(c.area, stride, QovViewerLockRectangleReasonUpdate);
    EXPECT_EQ(static_cast<uint8_t*>(pixels), buffer.getData() + c.offset);
    EXPECT_EQ(stride, 2560);
    buffer.unlockRectangleEx(c.area, pixels, QovViewerLockRectangleReasonUpdate);
    EXPECT_TRUE(otherThreadCanRead(buffer)) << "the unlock releases the write side";
  }
}

// A null pixel pointer is refused with util::Assertion even though the rectangle lies inside the 4
// x 4 buffer.
TEST(FrameBufferTest, AnUnlockWithoutPixelsIsRefused) {
  ViewerNativeFrameBuffer buffer(kFormat32);
  buffer.resize(4, 4);
  EXPECT_THROW(buffer.unlockRectangleEx({0, 0, 1, 1}, nullptr, 2), util::Assertion);
}

// A resize keeps byte offsets, not pixel positions. Going from 4 x 2 to 2 x 2 keeps bytes 0..15 as
// two 8-byte rows, so the new pixel (0, 1) holds the old pixel (2, 0).
TEST(FrameBufferTest, AResizeKeepsBytePositionsAndZeroFillsWhatItAdds) {
  ViewerNativeFrameBuffer buffer(kFormat32);
  buffer.resize(640, 480);
  EXPECT_EQ(buffer.getStride(), 2560u);
  EXPECT_EQ(buffer.getSize(), 480u * 2560u);
  const std::vector<uint8_t> zeros(buffer.getSize(), 0);
  EXPECT_EQ(std::memcmp(buffer.getData(), zeros.data(), zeros.size()), 0);

  buffer.resize(4, 2);
  // Writes 1..32 into the 32 bytes of the 4 x 2 buffer, so every kept byte shows where it came
  // from.
  for (size_t i = 0; i < buffer.getSize(); ++i) buffer.getData()[i] = static_cast<uint8_t>(i + 1);
  buffer.resize(2, 2);  // smaller: the first 16 bytes stay, now two rows of 8
  ASSERT_EQ(buffer.getSize(), 16u);
  EXPECT_EQ(buffer.getStride(), 8u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.getData()[i], i + 1) << i;
  buffer.resize(8, 4);  // larger: the same 16 bytes, then zeros
  ASSERT_EQ(buffer.getSize(), 128u);
  EXPECT_EQ(buffer.getWidth(), 8u);
  EXPECT_EQ(buffer.getHeight(), 4u);
  for (size_t i = 0; i < 128; ++i) EXPECT_EQ(buffer.getData()[i], i < 16 ? i + 1 : 0) << i;
  EXPECT_EQ(buffer.getPixelFormat().bitsPerPixel, 32);
}

// Each case is refused with util::Exception. 32767 x 4097 x 4 is 536,985,596 bytes with both sides
// under 32768, so only the product can cause its refusal.
TEST(FrameBufferTest, ASizeBeyondTheBoundsIsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    uint16_t width, height;
  };
  const Case cases[] = {
      {"32768 wide", 32768, 1},
      {"32768 tall", 1, 32768},
      {"65535 square", 65535, 65535},
      {"16384 x 16384 over the memory cap", 16384, 16384},
      {"32767 x 4097 over the memory cap", 32767, 4097},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerNativeFrameBuffer buffer(kFormat32);
    // A small valid buffer with one marked byte, so the checks show a refused resize keeps the old
    // size, stride and contents.
    buffer.resize(3, 2);
    buffer.getData()[5] = 9;
    EXPECT_THROW(buffer.resize(c.width, c.height), util::Exception);
    EXPECT_EQ(buffer.getWidth(), 3u);
    EXPECT_EQ(buffer.getHeight(), 2u);
    EXPECT_EQ(buffer.getStride(), 12u);
    ASSERT_EQ(buffer.getSize(), 24u);
    EXPECT_EQ(buffer.getData()[5], 9);
  }
}

// One thread draws uniform 16 x 16 tiles, each with the next value, while
// another copies the whole frame under the read side: every tile of every
// copy is uniform, so no copy holds part of a rectangle.
TEST(FrameBufferTest, ACopyUnderTheReadSideHoldsOnlyWholeRectangles) {
  // 64 / 16 gives 4 x 4 tiles, so there are 16 locks a round and 3200 over 200 rounds.
  constexpr int kSide = 64, kTile = 16, kTiles = kSide / kTile;
  constexpr int kRounds = 200;
  ViewerNativeFrameBuffer buffer(kFormat32);
  {
    // The resize is done under the write side, as the painter would do it.
    thread::Lock lock(buffer.getWriteLockable());
    buffer.resize(kSide, kSide);
  }
  std::atomic<bool> drawing{true};
  std::thread drawer([&] {
    uint8_t value = 0;
    for (int round = 0; round < kRounds; ++round)
      for (int ty = 0; ty < kTiles; ++ty)
        for (int tx = 0; tx < kTiles; ++tx) {
          const QovRectangle area = {static_cast<int16_t>(tx * kTile),
                                     static_cast<int16_t>(ty * kTile),
                                     static_cast<int16_t>(tx * kTile + kTile),
                                     static_cast<int16_t>(ty * kTile + kTile)};
          int32_t stride = 0;
          uint8_t* pixels = static_cast<uint8_t*>(
              buffer.lockRectangleEx(area, stride, QovViewerLockRectangleReasonUpdate));
          // Each tile gets the next value, wrapping after 255, so neighbouring tiles differ and a
          // copy taken mid-fill would show two values in one tile.
          ++value;
          // Rows are stride bytes apart, and only the first kTile * 4 bytes of each row belong to
          // the tile.
          for (int row = 0; row < kTile; ++row) std::memset(pixels + row * stride, value, kTile * 4);
          buffer.unlockRectangleEx(area, pixels, QovViewerLockRectangleReasonUpdate);
        }
    drawing = false;
  });
  std::vector<uint8_t> copy;
  int copies = 0, torn = 0;
  // The loop copies while the drawer runs and at least once, so the check never passes without
  // having looked.
  while (drawing || copies == 0) {
    {
      thread::Lock lock(buffer.getReadLockable());
      // The drawer's locks exclude this read side, so each tile in the copy is either wholly
      // before or wholly after one fill.
      copy.assign(buffer.getData(), buffer.getData() + buffer.getSize());
    }
    ++copies;
    for (int ty = 0; ty < kTiles; ++ty)
      for (int tx = 0; tx < kTiles; ++tx) {
        // The tile's first byte. Tile (1, 2) starts at (32 * 64 + 16) * 4 = 8448.
        const uint8_t first = copy[(ty * kTile * kSide + tx * kTile) * 4];
        bool whole = true;
        // x counts bytes, tx * 64 up to tx * 64 + 64. The break only leaves the inner loop, and
        // the && whole condition stops the row loop.
        for (int y = ty * kTile; y < ty * kTile + kTile && whole; ++y)
          for (int x = tx * kTile * 4; x < (tx * kTile + kTile) * 4; ++x)
            if (copy[y * kSide * 4 + x] != first) {
              whole = false;
              break;
            }
        torn += !whole;
      }
  }
  // The drawer is joined before the verdict, so every tile write has finished.
  drawer.join();
  EXPECT_EQ(torn, 0) << "over " << copies << " copies";
}

}  // namespace

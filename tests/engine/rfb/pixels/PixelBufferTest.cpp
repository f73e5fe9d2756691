/*
 * Tests pixel buffers: ManagedPixelBuffer owns a block sized from its format and rectangle, and
 * FullFramePixelBuffer either wraps caller memory or views part of another buffer's memory. The
 * fixture fills a 10x8 buffer whose rectangle starts at (100, 50), so each pixel holds its own
 * coordinates and addressing can be checked by reading values back. Further tests cover raw byte
 * layout per bits-per-pixel, how the block's capacity follows resizing, handing blocks over in and
 * out, sizes rejected with an exception, and colour-map ownership.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/Exception.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"

namespace {

using plat::Point;
using plat::Rect;
using rfb::FullFramePixelBuffer;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;

// A 32-bit buffer whose pixel (x, y) holds x | y << 16.
class NumberedBuffer : public ::testing::Test {
 protected:
  // The rectangle does not start at zero, so every address lookup must subtract the origin (100,
  // 50) before indexing.
  NumberedBuffer() : pb(PixelFormat::rgb888(), Rect(100, 50, 110, 58)) {
    for (int y = 50; y < 58; y++)
      for (int x = 100; x < 110; x++) pb.setPixel(Point(x, y), static_cast<uint32_t>(x | y << 16));
  }
  ManagedPixelBuffer pb;
};

TEST_F(NumberedBuffer, GetPixelsRWAddressesPixelsFromTheOrigin) {
  int stride = -1;
  uint8_t* base = pb.getPixelsRW(Rect(100, 50, 101, 51), &stride);
  // The stride is counted in pixels, not bytes: it equals the width, 10.
  EXPECT_EQ(10, stride);
  uint8_t* at = pb.getPixelsRW(Rect(103, 52, 110, 58), &stride);
  // Pixel (103, 52) is 3 columns and 2 rows past the origin: (2 * 10 + 3) * 4 = 92 bytes after the
  // base.
  EXPECT_EQ((2 * 10 + 3) * 4, at - base);
  uint32_t v;
  memcpy(&v, at, 4);
  EXPECT_EQ(103u | 52u << 16, v);
  // The stride pointer may be null when the caller does not need it.
  EXPECT_EQ(base, pb.getPixelsRW(pb.getRect(), nullptr));
}

TEST_F(NumberedBuffer, GetPixelsRWOfAnEmptyRectIsNullButGivesTheStride) {
  int stride = -1;
  EXPECT_EQ(nullptr, pb.getPixelsRW(Rect(105, 55, 105, 57), &stride));
  EXPECT_EQ(10, stride);
  stride = -1;
  // An empty rectangle gives null without the bounds assertion, even lying wholly outside the
  // buffer, and the stride is still written.
  EXPECT_EQ(nullptr, pb.getPixelsRW(Rect(500, 500, 400, 400), &stride));
  EXPECT_EQ(10, stride);
}

TEST_F(NumberedBuffer, GetPixelsRWBeyondAnyEdgeStopsTheModule) {
  // Each rectangle crosses exactly one edge by one pixel: left, top, right, then bottom.
  const Rect beyond[] = {Rect(99, 50, 101, 51), Rect(100, 49, 101, 51), Rect(109, 57, 111, 58),
                         Rect(109, 57, 110, 59)};
  for (const Rect& r : beyond) {
    EXPECT_DEATH(pb.getPixelsRW(r, nullptr),
                 "Assertion 'getRect\\(\\).encloses\\(r\\)' failed.*getPixelsRW out of bounds: "
                 "[-0-9]+,[-0-9]+ to [-0-9]+,[-0-9]+ outside 100,50 to 110,58");
  }
}

TEST_F(NumberedBuffer, GetImagePacksOrKeepsGaps) {
  std::vector<uint32_t> packed(6, 0);
  // With no stride given the destination is packed at the rectangle's width, 3, so two rows give
  // six values.
  pb.getImage(packed.data(), Rect(101, 51, 104, 53));
  EXPECT_EQ(std::vector<uint32_t>({101 | 51 << 16, 102 | 51 << 16, 103 | 51 << 16, 101 | 52 << 16,
                                   102 | 52 << 16, 103 | 52 << 16}),
            packed);
  std::vector<uint32_t> gapped(10, 0xeeeeeeee);
  // A destination stride of 5 pixels follows each 2-pixel row with 3 entries the copy must not
  // touch, so the 0xeeeeeeee filler survives.
  pb.getImage(gapped.data(), Rect(108, 56, 110, 58), 5);
  EXPECT_EQ(
      std::vector<uint32_t>({108 | 56 << 16, 109 | 56 << 16, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee,
                             108 | 57 << 16, 109 | 57 << 16, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee}),
      gapped);
  // A zero-width rectangle copies nothing and must not write to the destination.
  pb.getImage(gapped.data(), Rect(101, 51, 101, 53));  // nothing to copy
}

TEST(FullFramePixelBufferTest, ViewSharesMemoryAndShiftsCoordinates) {
  ManagedPixelBuffer source(PixelFormat::rgb888(), 100, 100);
  // View coordinates are measured from the requested corner (-5, -5); clipping to the source
  // leaves source (0, 0) to (5, 5), which sits at view (5, 5) to (10, 10).
  FullFramePixelBuffer view(source, Rect(-5, -5, 5, 5));
  EXPECT_EQ(5, view.width());
  EXPECT_EQ(5, view.height());
  EXPECT_EQ(Point(5, 5), view.getOrigin());
  view.setPixel(Point(5, 5), 0x123456);
  EXPECT_EQ(0x123456u, source.getPixel(Point(0, 0)));
  EXPECT_EQ(source.getPixelsRW(Rect(0, 0, 1, 1), nullptr),
            view.getPixelsRW(Rect(5, 5, 6, 6), nullptr));

  FullFramePixelBuffer inside(source, Rect(10, 20, 30, 25));
  EXPECT_EQ(Rect(0, 0, 20, 5), inside.getRect());
  // The view shares the source's rows, so its stride is the source's 100, not its own width 20.
  EXPECT_EQ(100, inside.getStride());
  inside.setPixel(Point(19, 4), 7);
  // View (19, 4) plus the requested corner (10, 20) lands on source (29, 24).
  EXPECT_EQ(7u, source.getPixel(Point(29, 24)));

  FullFramePixelBuffer outside(source, Rect(200, 200, 300, 300));
  EXPECT_TRUE(outside.getRect().isEmpty());
  EXPECT_EQ(nullptr, outside.getPixelsRW(outside.getRect(), nullptr));
}

TEST(FullFramePixelBufferTest, ViewCarriesFormatAndColourMap) {
  rfb::ManagedColourMap map;
  ManagedPixelBuffer source(PixelFormat::colourMap8(), 4, 4, &map);
  FullFramePixelBuffer view(source, Rect(1, 1, 3, 3));
  // The view reports the source's format and the same colour-map pointer.
  EXPECT_EQ(PixelFormat::colourMap8(), view.getPF());
  EXPECT_EQ(&map, view.getColourMap());
}

TEST(FullFramePixelBufferTest, PixelValuesByBitsPerPixel) {
  // Memory order 11 22 33 44 whatever the format's byte order: the flag is
  // not consulted.
  struct Case {
    int bpp;
    uint32_t value;
  } cases[] = {{8, 0x11}, {16, 0x2211}, {24, 0x332211}, {32, 0x44332211}};
  for (bool bigEndian : {false, true}) {
    for (const Case& c : cases) {
      uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0xee, 0xee, 0xee, 0xee};
      // Depth is 24 for the 32-bit case; the channel maxes and shifts play no part in raw pixel
      // reads and writes.
      const PixelFormat pf(c.bpp, c.bpp == 32 ? 24 : c.bpp, bigEndian, true, 255, 255, 255, 0, 0,
                           0);
      FullFramePixelBuffer pb(pf, 1, 1, bytes, 0);
      // Bytes are assembled least significant first, so at 16 bpp the bytes 0x11 0x22 read as
      // 0x2211.
      EXPECT_EQ(c.value, pb.getPixel(Point(0, 0))) << c.bpp;
      pb.setPixel(Point(0, 0), 0xa1b2c3d4);
      // Least significant byte first; the bytes beyond the pixel stay.
      uint8_t expected[8] = {0xd4, 0xc3, 0xb2, 0xa1, 0xee, 0xee, 0xee, 0xee};
      const uint8_t original[4] = {0x11, 0x22, 0x33, 0x44};
      // Only bpp / 8 bytes are written; for 16 bpp bytes 2 and 3 keep 0x33 and 0x44.
      for (int i = c.bpp / 8; i < 4; i++) expected[i] = original[i];
      EXPECT_EQ(0, memcmp(expected, bytes, 8)) << c.bpp;
    }
  }
  uint8_t byte = 5;
  // 12 bits is not a whole number of bytes: reads give 0 and writes leave the byte as it was.
  FullFramePixelBuffer odd(PixelFormat(12, 12, false, true, 15, 15, 15, 8, 4, 0), 1, 1, &byte, 0);
  EXPECT_EQ(0u, odd.getPixel(Point(0, 0)));
  odd.setPixel(Point(0, 0), 9);
  EXPECT_EQ(5, byte);
}

TEST(ManagedPixelBufferTest, BlockOnlyGrowsUntilTheSizeIsZero) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), 10, 10);
  // Capacity is in bytes: 10 * 10 * 4 = 400.
  EXPECT_EQ(400, pb.capacity());
  EXPECT_EQ(10, pb.getStride());
  uint8_t* block = pb.getPixelsRW(pb.getRect(), nullptr);
  // Shrinking keeps the same block and capacity; only the stride follows the new width.
  pb.setSize(5, 5);
  EXPECT_EQ(400, pb.capacity());
  EXPECT_EQ(5, pb.getStride());
  EXPECT_EQ(block, pb.getPixelsRW(pb.getRect(), nullptr));
  // A zero size releases the block, so capacity drops to 0 and the pixel pointer is null.
  pb.setSize(0, 0);
  EXPECT_EQ(0, pb.capacity());
  EXPECT_EQ(nullptr, pb.getPixelsRW(Rect(0, 0, 0, 0), nullptr));

  // The default format is 8 bpp, so 100 bytes; switching to 32 bpp grows the block to 400.
  ManagedPixelBuffer small(PixelFormat(), 10, 10);
  EXPECT_EQ(100, small.capacity());
  small.setPF(PixelFormat::rgb888());
  EXPECT_EQ(400, small.capacity());
  EXPECT_EQ(400, small.sizeBytes());
}

TEST(ManagedPixelBufferTest, ReleaseDataHandsOverTheBlock) {
  ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(3, 4, 7, 8));
  EXPECT_EQ(Point(3, 4), pb.getOrigin());
  EXPECT_EQ(32, pb.sizeBytes());
  // The caller now owns the block and must free it with delete[]; the buffer is left 0x0 with no
  // block.
  uint8_t* block = pb.releaseData();
  ASSERT_NE(nullptr, block);
  delete[] block;
  EXPECT_EQ(0, pb.width());
  EXPECT_EQ(0, pb.height());
  EXPECT_EQ(0, pb.capacity());
  EXPECT_EQ(0, pb.getStride());
}

TEST(ManagedPixelBufferTest, SetBufferAdoptsABlock) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), 2, 2);
  // The adopted 64-byte block holds exactly the 4x4 rectangle at 4 bytes per pixel; the stride
  // becomes its width, 4.
  pb.setBuffer(new uint8_t[64], 64, Rect(-1, -1, 3, 3));
  EXPECT_EQ(Rect(-1, -1, 3, 3), pb.getRect());
  EXPECT_EQ(64, pb.capacity());
  EXPECT_EQ(4, pb.getStride());
  // Without a rectangle the current 4x4 size is kept, so an 8-byte block is too small for its 64
  // bytes.
  EXPECT_DEATH(pb.setBuffer(new uint8_t[8], 8), "Assertion 'capacity >= sizeBytes\\(\\)' failed");
}

TEST(ManagedPixelBufferTest, SizesAreBoundedIn64Bits) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), 4, 4);
  // 40000 x 40000 x 4 overflows 32 bits; 65535 x 65535 x 4 even more so.
  const struct {
    int w, h;
  } tooBig[] = {{40000, 40000}, {65535, 65535}, {-1, 4}, {4, -1}, {0x7fffffff, 2}};
  for (const auto& s : tooBig) {
    // A rejected size throws before anything changes: width and the 64-byte block stay.
    EXPECT_THROW(pb.setSize(s.w, s.h), plat::Exception) << s.w << "x" << s.h;
    EXPECT_EQ(4, pb.width());
    EXPECT_EQ(64, pb.capacity());
  }
  EXPECT_THROW(ManagedPixelBuffer(PixelFormat::rgb888(), 40000, 40000), plat::Exception);
}

TEST(ManagedPixelBufferTest, OwnedColourMapIsDeleted) {
  // Runs under the leak checker in sanitizer builds.
  ManagedPixelBuffer pb(PixelFormat::colourMap8(), 2, 2);
  pb.setColourMap(new rfb::ManagedColourMap, true);
  pb.setColourMap(new rfb::ManagedColourMap, true);  // frees the first
  rfb::ManagedColourMap notOwned;
  pb.setColourMap(&notOwned, false);  // frees the second
  // The buffer must not delete this map, which lives on the stack.
  EXPECT_EQ(&notOwned, pb.getColourMap());
}

}  // namespace

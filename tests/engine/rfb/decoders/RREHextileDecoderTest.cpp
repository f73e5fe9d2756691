// RRE and Hextile on hand-built data: what each sub-encoding draws, the
// colours Hextile carries from tile to tile, and resuming at every split.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rfb/EncodingNames.h"
#include "rfb/pixels/PixelFormat.h"
#include "support/rfb/DecoderHarness.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace rre_hextile_decoder_test {

namespace {

using support::Bytes;
using support::putBE;
using support::putPixel;

const rfb::PixelFormat kRgb565be(16, 16, true, true, 31, 63, 31, 11, 5, 0);
const rfb::PixelFormat kRgb888(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// Writers for the two encodings' wire forms.
void rreSubrect(Bytes& out, uint32_t pixel, int bpp, int x, int y, int w, int h) {
  putPixel(out, pixel, bpp);
  putBE(out, x, 2);
  putBE(out, y, 2);
  putBE(out, w, 2);
  putBE(out, h, 2);
}

enum { kRaw = 1, kBg = 2, kFg = 4, kSubrects = 8, kColoured = 16 };

void hextileSubrect(Bytes& out, int x, int y, int w, int h) {
  out.push_back(static_cast<uint8_t>((x << 4) | y));
  out.push_back(static_cast<uint8_t>(((w - 1) << 4) | (h - 1)));
}

// The frame's pixels as text rows of hex values, for readable failures.
std::vector<std::string> rows(const support::DecodeResult& result, const support::DecodeJob& job) {
  const int bpp = job.pf.bpp / 8;
  std::vector<std::string> out;
  for (int y = 0; y < job.frameHeight; ++y) {
    std::string row;
    for (int x = 0; x < job.frameWidth; ++x) {
      uint32_t v = 0;
      for (int i = bpp - 1; i >= 0; --i)
        v = (v << 8) | result.pixels[(static_cast<size_t>(y) * job.frameWidth + x) * bpp + i];
      char cell[12];
      snprintf(cell, sizeof(cell), "%s%x", x ? " " : "", v);
      row += cell;
    }
    out.push_back(row);
  }
  return out;
}

TEST(RREDecoderTest, FillsTheBackgroundThenEachSubrectangleAtEverySplit) {
  // Two rectangles: the second has no subrectangles and is one fill.
  Bytes data;
  putBE(data, 3, 4);
  putPixel(data, 0x1111, 2);
  rreSubrect(data, 0x2222, 2, 0, 0, 2, 1);
  rreSubrect(data, 0x3333, 2, 1, 1, 3, 2);  // reaches the right and bottom edges
  rreSubrect(data, 0x4444, 2, 2, 2, 0, 1);  // empty: draws nothing
  putBE(data, 0, 4);
  putPixel(data, 0x5555, 2);
  support::DecodeJob job{
      rfb::encodingRRE, kRgb565be, 6, 4, {plat::Rect(1, 0, 5, 3), plat::Rect(0, 3, 6, 4)}, data};

  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ((std::vector<std::string>{"0 2222 2222 1111 1111 0", "0 1111 3333 3333 3333 0",
                                      "0 1111 3333 3333 3333 0", "5555 5555 5555 5555 5555 5555"}),
            rows(whole, job));
  EXPECT_EQ((std::vector<std::string>{"fill 1,0 4x3 #4369", "fill 1,0 2x1 #8738",
                                      "fill 2,1 3x2 #13107", "fill 0,3 6x1 #21845"}),
            whole.calls);
  // Every split draws each subrectangle once.
  for (const support::Plan& plan : support::everySplit(data.size())) {
    SCOPED_TRACE(support::describe(plan));
    const support::DecodeResult split = support::decodeWith(job, plan);
    EXPECT_EQ(whole.calls, split.calls);
    EXPECT_EQ(whole, split);
  }
}

TEST(HextileDecoderTest, CutsTheRectangleIntoTilesShortAtTheRightAndBottom) {
  // 40 x 20 is 6 tiles: 16, 16 and 8 wide; 16 and 4 high. Sub-encoding 0
  // everywhere: each tile is the background, 0 in a new rectangle.
  support::DecodeJob job{rfb::encodingHextile,       kRgb888,    42, 21,
                         {plat::Rect(2, 1, 42, 21)}, Bytes(6, 0)};
  job.initialFrame = Bytes(42 * 21 * 4, 0xEE);
  const support::DecodeResult result = support::decodeWhole(job);
  ASSERT_TRUE(result.complete);
  EXPECT_EQ(
      (std::vector<std::string>{"fill 2,1 16x16 #0", "fill 18,1 16x16 #0", "fill 34,1 8x16 #0",
                                "fill 2,17 16x4 #0", "fill 18,17 16x4 #0", "fill 34,17 8x4 #0"}),
      result.calls);
}

TEST(HextileDecoderTest, ColoursCarryOverFromTileToTileAndResetWithEachRectangle) {
  // A rectangle 84 x 1 is six tiles in a row, the last 4 wide; then a
  // second rectangle of one 4 x 1 tile.
  Bytes data;
  data.push_back(kBg);  // tile 0: background 0x0a
  putPixel(data, 0x0a, 1);
  data.push_back(0);     // tile 1: the same background
  data.push_back(kRaw);  // tile 2: raw; colours untouched
  for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(0x60 + i));
  data.push_back(0);                      // tile 3: still background 0x0a
  data.push_back(kSubrects | kColoured);  // tile 4: a coloured subrectangle...
  data.push_back(1);
  putPixel(data, 0xc1, 1);
  hextileSubrect(data, 1, 0, 2, 1);
  data.push_back(kSubrects);  // tile 5: ...whose colour is the foreground now
  data.push_back(2);
  hextileSubrect(data, 0, 0, 1, 1);
  hextileSubrect(data, 3, 0, 1, 1);
  data.push_back(kFg | kSubrects);  // second rectangle: background back to 0
  putPixel(data, 0xf0, 1);
  data.push_back(1);
  hextileSubrect(data, 3, 0, 1, 1);

  const rfb::PixelFormat& pf = rfb::PixelFormat::colourMap8();
  support::DecodeJob job{
      rfb::encodingHextile, pf, 84, 2, {plat::Rect(0, 0, 84, 1), plat::Rect(0, 1, 4, 2)}, data};
  job.initialFrame = Bytes(84 * 2, 0xee);
  support::FrameRenderer expected(pf, 84, 2);
  expected.fillRect(plat::Rect(0, 0, 84, 2), 0xee);
  expected.fillRect(plat::Rect(0, 0, 84, 1), 0x0a);
  for (int i = 0; i < 16; ++i) expected.setPixel(32 + i, 0, 0x60 + i);
  expected.fillRect(plat::Rect(65, 0, 67, 1), 0xc1);
  expected.setPixel(80, 0, 0xc1);
  expected.setPixel(83, 0, 0xc1);
  expected.fillRect(plat::Rect(0, 1, 3, 2), 0);
  expected.setPixel(3, 1, 0xf0);

  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(expected.bytes(), whole.pixels);
  support::expectSameForEverySplit(job);
}

TEST(HextileDecoderTest, SubrectanglesMayReachTheTilesEdge) {
  // x 15 width 1 and y 15 height 1 fit a full tile exactly.
  Bytes data{kBg | kFg | kSubrects};
  putPixel(data, 0x1000, 2);
  putPixel(data, 0x2000, 2);
  data.push_back(2);
  data.push_back(0xF0);
  data.push_back(0x00);
  data.push_back(0x0F);
  data.push_back(0xF0);
  support::DecodeJob job{rfb::encodingHextile, kRgb565be, 16, 16, {plat::Rect(0, 0, 16, 16)}, data};
  support::FrameRenderer expected(kRgb565be, 16, 16);
  expected.fillRect(plat::Rect(0, 0, 16, 16), 0x1000);
  expected.fillRect(plat::Rect(15, 0, 16, 1), 0x2000);
  expected.fillRect(plat::Rect(0, 15, 16, 16), 0x2000);
  EXPECT_EQ(expected.bytes(), support::decodeWhole(job).pixels);
}

}  // namespace

}  // namespace rre_hextile_decoder_test

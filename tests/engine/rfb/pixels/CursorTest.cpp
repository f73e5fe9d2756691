/*
 * Tests for the two cursor kinds: one with a separate 1-bit mask over an image in a chosen pixel
 * format, one whose image carries alpha in a fixed red, green, blue, alpha byte order. A cursor's
 * rectangle is placed so the hotspot is the origin, and cases cover the size limit, cropping to
 * visible pixels, conversion between the kinds, rendering into a pixel buffer, two-colour bitmap
 * extraction, cloning and equality. maskCursor numbers each pixel by its position within the
 * rectangle, so a test can tell which source pixel landed where, and visibility turns isVisible
 * back into the same '#' and '.' picture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"

namespace {

using plat::Point;
using plat::Rect;
using rfb::CursorWithAlpha;
using rfb::CursorWithMask;
using rfb::PixelFormat;

// The reader's format for cursors with alpha: bytes red, green, blue, alpha.
PixelFormat rgbaBytes() {
  // Turning the big-endian RGBA format little-endian keeps the bytes in memory in R, G, B, A order
  // while values put red in the low byte (redShift 0, alphaShift 24 below).
  PixelFormat pf = PixelFormat::bigEndianRGBA32();
  pf.convertToLittleEndian();
  return pf;
}

// Packs red in the low byte and alpha in the high one, to match rgbaBytes.
uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A mask cursor in rgb888 over r, pixels numbered by position, mask from a
// picture of '#' (visible) and '.' rows.
std::unique_ptr<CursorWithMask> maskCursor(const Rect& r, const std::vector<std::string>& rows) {
  // Pixel value is row * 100 + column within the rectangle, e.g. image column 2 of row 3 holds
  // 302.
  std::unique_ptr<CursorWithMask> c(new CursorWithMask(PixelFormat::rgb888()));
  c->setRect(r);
  for (int y = r.tl.y; y < r.br.y; y++)
    for (int x = r.tl.x; x < r.br.x; x++)
      c->image().setPixel(Point(x, y), static_cast<uint32_t>((y - r.tl.y) * 100 + (x - r.tl.x)));
  // Mask rows are maskStride bytes apart, column x at byte x / 8 and bit 0x80 >> (x % 8), most
  // significant first; clearing first leaves unmarked pixels hidden.
  memset(c->mask(), 0, c->maskBytes());
  for (int y = 0; y < r.height(); y++)
    for (int x = 0; x < r.width(); x++)
      if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#')
        c->mask()[y * c->maskStride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return c;
}

// An empty rectangle gives no rows at all.
std::vector<std::string> visibility(const CursorWithMask& c) {
  std::vector<std::string> rows;
  const Rect r = c.getRect();
  for (int y = r.tl.y; y < r.br.y; y++) {
    std::string row;
    for (int x = r.tl.x; x < r.br.x; x++) row += c.isVisible(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(CursorTest, SizesBeyondTheLimitAreRefusedBeforeAllocating) {
  // Each side is limited to 1024; the last rectangle is 40000 wide although it ends at the origin.
  const Rect tooBig[] = {Rect(0, 0, 1025, 1), Rect(0, 0, 1, 1025), Rect(0, 0, 65535, 65535),
                         Rect(-40000, -40000, 0, 0)};
  for (const Rect& r : tooBig) {
    EXPECT_THROW(CursorWithAlpha(rgbaBytes(), r), plat::Exception) << plat::RectText(r).text;
    // The mask cursor is given a good rectangle first, so the check below shows a refused setRect
    // leaves it unchanged.
    CursorWithMask mask;
    mask.setRect(Rect(-1, -1, 1, 1));
    try {
      mask.setRect(r);
      ADD_FAILURE() << "accepted " << plat::RectText(r).text;
    } catch (const plat::Exception& e) {
      EXPECT_NE(nullptr, strstr(e.what(), "Cursor too large")) << e.what();
    }
    EXPECT_EQ(Rect(-1, -1, 1, 1), mask.getRect());
  }
  CursorWithAlpha largest(rgbaBytes(), Rect(0, 0, 1024, 1024));
  // 1024 x 1024 pixels at 4 bytes each.
  EXPECT_EQ(1024 * 1024 * 4, largest.image().sizeBytes());
}

TEST(CursorTest, AlphaCursorTakesTheLittleEndianFormat) {
  // A big-endian format is asked for, yet the cursor takes the little-endian one; the hotspot is
  // the negated top-left (2, 3) and the stride is the width, 4 - (-2) = 6.
  CursorWithAlpha c(PixelFormat::bigEndianRGBA32(), Rect(-2, -3, 4, 5));
  EXPECT_EQ(rgbaBytes(), c.getPF());
  EXPECT_FALSE(c.getPF().bigEndian);
  EXPECT_EQ(0, c.getPF().redShift);
  EXPECT_EQ(24, c.getPF().alphaShift);
  EXPECT_EQ(Point(2, 3), c.hotspot());
  EXPECT_EQ(6, c.image().getStride());
  EXPECT_EQ(128, c.alphaThreshold);
}

TEST(CursorTest, GetPixelsInsideTheImageOnly) {
  CursorWithAlpha c(rgbaBytes(), Rect(-2, -2, 6, 6));
  int stride = 0;
  // The rectangle is 8 x 8, so the stride is 8 pixels.
  uint8_t* base = c.getPixels(c.getRect(), &stride);
  ASSERT_NE(nullptr, base);
  EXPECT_EQ(8, stride);
  // Row -1 is row 1 and column 0 is column 2 of the image: byte offset (1 * 8 + 2) * 4.
  EXPECT_EQ(base + (1 * 8 + 2) * 4, c.getPixels(Rect(0, -1, 3, 3), &stride));
  // Empty or overhanging rectangles give null.
  EXPECT_EQ(nullptr, c.getPixels(Rect(0, 0, 0, 3), &stride));
  EXPECT_EQ(nullptr, c.getPixels(Rect(-3, 0, 1, 1), &stride));
  EXPECT_EQ(nullptr, c.getPixels(Rect(0, 0, 7, 7), &stride));
}

TEST(CursorCropTest, MaskCursorHotspotIsClampedBeforeCropping) {
  // 16 x 16 with hotspot (100, 100): the hotspot becomes (15, 15).
  std::vector<std::string> rows(16, std::string(16, '.'));
  rows[3][2] = '#';
  rows[5][4] = '#';
  auto c = maskCursor(Rect(-100, -100, -84, -84), rows);
  // The clamped rectangle is (-15, -15, 1, 1), so image pixel (2, 3) sits at (2 - 15, 3 - 15).
  c->crop();
  // Image pixels (2, 3) and (4, 5) are (-13, -12) and (-11, -10) now; the
  // busy rectangle reaches the hotspot.
  EXPECT_EQ(Rect(-13, -12, 0, 0), c->getRect());
  EXPECT_EQ(Point(13, 12), c->hotspot());
  EXPECT_EQ(302u, c->image().getPixel(Point(-13, -12)));
  EXPECT_EQ(504u, c->image().getPixel(Point(-11, -10)));
  // The cropped image is 13 pixels wide, 0 - (-13).
  EXPECT_EQ(13, c->image().getStride());
  EXPECT_TRUE(c->isVisible(-13, -12));
  EXPECT_TRUE(c->isVisible(-11, -10));
  EXPECT_FALSE(c->isVisible(-12, -12));
}

// In every case the result is the visible pixels' bounds stretched until the origin lies inside or
// on an edge; with nothing visible it shrinks to the empty rectangle at the origin.
TEST(CursorCropTest, BusyRectangleCases) {
  struct Case {
    const char* name;
    Rect rect;
    std::vector<std::string> rows;
    Rect cropped;
    std::vector<std::string> after;
  } cases[] = {
      {"only (-3, -3)",
       Rect(-4, -4, 2, 2),
       {"......", ".#....", "......", "......", "......", "......"},
       Rect(-3, -3, 0, 0),
       {"#..", "...", "..."}},
      {"nothing visible",
       Rect(-1, -1, 3, 3),
       {"....", "....", "....", "...."},
       Rect(0, 0, 0, 0),
       {}},
      {"already tight",
       Rect(-1, -1, 2, 2),
       {"#..", "...", "..#"},
       Rect(-1, -1, 2, 2),
       {"#..", "...", "..#"}},
      {"right of the hotspot",
       Rect(0, 0, 8, 3),
       {"........", ".....##.", "........"},
       Rect(0, 0, 7, 2),
       {".......", ".....##"}},
      {"hotspot left of the image", Rect(5, 0, 7, 1), {".#"}, Rect(0, 0, 2, 1), {".#"}},
      {"hotspot below the image", Rect(-1, -9, 2, -7), {"...", "#.."}, Rect(-1, 0, 0, 1), {"#"}},
  };
  for (const Case& c : cases) {
    auto cursor = maskCursor(c.rect, c.rows);
    cursor->crop();
    EXPECT_EQ(c.cropped, cursor->getRect()) << c.name;
    EXPECT_EQ(c.after, visibility(*cursor)) << c.name;
  }
}

TEST(CursorCropTest, AlphaCursorVisibleWhereAlphaIsNotZero) {
  CursorWithAlpha c(rgbaBytes(), Rect(-2, -2, 3, 3));
  // Every pixel has alpha 0, so nothing is visible and the crop is empty.
  rfb::fillRect(c.image(), c.getRect(), rgba(50, 60, 70, 0));
  c.crop();
  EXPECT_EQ(Rect(0, 0, 0, 0), c.getRect());

  CursorWithAlpha d(rgbaBytes(), Rect(-2, -2, 3, 3));
  rfb::fillRect(d.image(), d.getRect(), 0);
  d.image().setPixel(Point(2, 1), rgba(1, 1, 1, 1));  // the threshold plays no part
  d.crop();
  // From the origin to just past pixel (2, 1).
  EXPECT_EQ(Rect(0, 0, 3, 2), d.getRect());
  EXPECT_EQ(rgba(1, 1, 1, 1), d.image().getPixel(Point(2, 1)));
}

TEST(CursorConversionTest, AlphaToMaskUnpremultipliesAndThresholds) {
  // Four pixels at x -1 to 2; a pixel counts as visible only when its alpha exceeds
  // alphaThreshold, so 128 stays hidden at the default 128 and 129 shows.
  CursorWithAlpha c(rgbaBytes(), Rect(-1, 0, 3, 1));
  const uint32_t pixels[4] = {rgba(64, 32, 0, 128), rgba(64, 32, 0, 129), rgba(9, 9, 9, 0),
                              rgba(255, 255, 255, 255)};
  rfb::imageRect(c.image(), c.getRect(), pixels);
  CursorWithMask m(PixelFormat::rgb888());
  c.toMaskCursor(&m);
  EXPECT_EQ(c.getRect(), m.getRect());
  EXPECT_EQ(std::vector<std::string>({".#.#"}), visibility(m));
  // Point (0, 0) is the alpha-129 pixel; its colour is divided back out of the alpha.
  EXPECT_EQ(0x7f3f00u, m.image().getPixel(Point(0, 0)));  // (127, 63, 0)
  EXPECT_EQ(0xffffffu & m.image().getPixel(Point(2, 0)), 0xffffffu);

  // At threshold 0 the alpha-128 pixel shows, while alpha 0 stays hidden.
  c.alphaThreshold = 0;
  c.toMaskCursor(&m);
  EXPECT_EQ(std::vector<std::string>({"##.#"}), visibility(m));
}

TEST(CursorConversionTest, MaskToAlphaIsOpaqueWhereVisibleAndClearElsewhere) {
  auto m = maskCursor(Rect(-1, -1, 2, 1), {"#.#", ".#."});
  CursorWithAlpha c(rgbaBytes(), Rect(0, 0, 1, 1));
  // The target's rectangle is replaced by the mask cursor's.
  m->toAlphaCursor(&c);
  EXPECT_EQ(m->getRect(), c.getRect());
  // Pixel values are y * 100 + x in rgb888: blue is the low byte.
  const uint32_t expected[6] = {rgba(0, 0, 0, 255),   0, rgba(0, 0, 2, 255), 0,
                                rgba(0, 0, 101, 255), 0};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(expected[i], c.image().getPixel(Point(-1 + i % 3, -1 + i / 3))) << i;
}

TEST(CursorConversionTest, MaskToMaskConvertsPixelsAndCopiesTheMask) {
  auto m = maskCursor(Rect(0, 0, 2, 1), {"#."});
  m->image().setPixel(Point(0, 0), 0xff0000);
  CursorWithMask out(PixelFormat::rgb565());
  m->toMaskCursor(&out);
  EXPECT_EQ(PixelFormat::rgb565(), out.getPF());
  // Pure red in rgb888 becomes the top five bits, 0xf800, in rgb565.
  EXPECT_EQ(0xf800u, out.image().getPixel(Point(0, 0)));
  EXPECT_EQ(std::vector<std::string>({"#."}), visibility(out));
}

TEST(CursorRenderTest, MaskCursorDrawsVisiblePixelsAtTheHotspot) {
  auto m = maskCursor(Rect(-1, -1, 1, 1), {"#.", ".#"});
  rfb::ManagedPixelBuffer fb(PixelFormat::rgb888(), 4, 4);
  rfb::fillRect(fb, fb.getRect(), 0xeeeeee);
  // The hotspot is drawn at the given point, so image pixel (-1, -1), visible and 0, lands at (3,
  // 3), while the visible pixel 101 at (0, 0) would fall at (4, 4), outside the buffer.
  m->render(fb, Point(4, 4));  // clipped: only the top-left pixel lands
  m->render(fb, Point(1, 1));
  const uint32_t e = 0xeeeeee;
  const uint32_t expected[16] = {0, e, e, e, e, 101, e, e, e, e, e, e, e, e, e, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(expected[i], fb.getPixel(Point(i % 4, i / 4))) << i;
}

TEST(CursorRenderTest, MaskCursorConvertsIntoAnotherFormat) {
  rfb::ManagedColourMap map;
  map.resize(4);
  map.setColour(2, rfb::Colour(255, 0, 0));
  auto m = maskCursor(Rect(0, 0, 2, 1), {".#"});
  m->image().setPixel(Point(1, 0), 0xfe0101);
  // Entries 0, 1 and 3 are black, so 0xfe0101 is nearest the red entry 2, while the hidden pixel
  // leaves the fill value 3.
  rfb::ManagedPixelBuffer fb(PixelFormat::colourMap8(), 2, 1, &map);
  rfb::fillRect(fb, fb.getRect(), 3);
  m->render(fb, Point(0, 0));
  EXPECT_EQ(3u, fb.getPixel(Point(0, 0)));
  EXPECT_EQ(2u, fb.getPixel(Point(1, 0)));
}

TEST(CursorRenderTest, AlphaCursorBlendsOver) {
  CursorWithAlpha c(rgbaBytes(), Rect(0, 0, 2, 1));
  c.image().setPixel(Point(0, 0), rgba(64, 64, 64, 128));
  c.image().setPixel(Point(1, 0), rgba(0, 0, 0, 0));
  rfb::ManagedPixelBuffer fb(PixelFormat::rgb888(), 2, 1);
  rfb::fillRect(fb, fb.getRect(), 0xc8c8c8);  // (200, 200, 200)
  c.render(fb, Point(0, 0));
  // 64 + 200 * (255 - 128) / 255 rounds to 164, which fits the cursor colour being taken as
  // already multiplied by alpha.
  EXPECT_EQ(0xa4a4a4u, fb.getPixel(Point(0, 0)));  // 164 each
  EXPECT_EQ(0xc8c8c8u, fb.getPixel(Point(1, 0)));
}

// Visible pixels holding exactly two values give a bitmap in which a set bit marks pix1, most
// significant bit first; hidden pixels give a 0 bit.
TEST(CursorBitmapTest, TwoValuesGiveABitmapThreeGiveNull) {
  auto m = maskCursor(Rect(0, 0, 3, 2), {"###", "##."});
  const uint32_t values[6] = {7, 9, 7, 9, 9, 42};  // (2, 1) is invisible
  for (int i = 0; i < 6; i++) m->image().setPixel(Point(i % 3, i / 3), values[i]);
  uint32_t pix0 = 1, pix1 = 1;
  std::unique_ptr<uint8_t[]> bitmap(m->getBitmap(&pix0, &pix1));
  ASSERT_NE(nullptr, bitmap);
  EXPECT_EQ(7u, pix0);
  EXPECT_EQ(9u, pix1);
  // Row 0 is 7, 9, 7, bits 010; row 1 is 9, 9 and the hidden pixel, bits 110.
  EXPECT_EQ(0x40, bitmap[0]);
  EXPECT_EQ(0xc0, bitmap[1]);

  // A visible third value makes getBitmap give null.
  m->image().setPixel(Point(1, 1), 5);
  EXPECT_EQ(nullptr, m->getBitmap(&pix0, &pix1));

  CursorWithAlpha a(rgbaBytes(), Rect(0, 0, 1, 1));
  pix0 = pix1 = 77;
  EXPECT_EQ(nullptr, a.getBitmap(&pix0, &pix1));
  // An alpha cursor gives null and leaves the outputs as they were.
  EXPECT_EQ(77u, pix0);
}

TEST(CursorEqualityTest, CloneAndCompare) {
  auto m = maskCursor(Rect(-1, -1, 2, 2), {"#..", ".#.", "..#"});
  std::unique_ptr<rfb::Cursor> copy(m->clone());
  EXPECT_TRUE(m->equals(copy.get()));
  EXPECT_FALSE(m->equals(nullptr));
  // Invisible pixels do not count for mask cursors...
  static_cast<CursorWithMask*>(copy.get())->image().setPixel(Point(0, -1), 12345);
  EXPECT_TRUE(m->equals(copy.get()));
  static_cast<CursorWithMask*>(copy.get())->image().setPixel(Point(0, 0), 12345);
  EXPECT_FALSE(m->equals(copy.get()));

  CursorWithAlpha a(rgbaBytes(), Rect(-1, -1, 1, 1));
  rfb::fillRect(a.image(), a.getRect(), rgba(1, 2, 3, 255));
  a.image().setPixel(Point(0, 0), rgba(5, 5, 5, 0));
  a.alphaThreshold = 7;
  std::unique_ptr<rfb::Cursor> alphaCopy(a.clone());
  // The clone's threshold is back at 128 yet still compares equal, so the threshold is not
  // compared.
  EXPECT_EQ(128, static_cast<CursorWithAlpha*>(alphaCopy.get())->alphaThreshold);
  EXPECT_TRUE(a.equals(alphaCopy.get()));
  EXPECT_FALSE(a.equals(m.get()));
  EXPECT_FALSE(m->equals(&a));
  // ...but every byte counts for cursors with alpha, transparent ones too.
  static_cast<CursorWithAlpha*>(alphaCopy.get())->image().setPixel(Point(0, 0), rgba(6, 5, 5, 0));
  EXPECT_FALSE(a.equals(alphaCopy.get()));
  // Same pixels one column further left, so a different hotspot; that alone makes it unequal.
  CursorWithAlpha moved(rgbaBytes(), Rect(-2, -1, 0, 1));
  rfb::fillRect(moved.image(), moved.getRect(), rgba(1, 2, 3, 255));
  moved.image().setPixel(Point(-1, 0), rgba(5, 5, 5, 0));
  EXPECT_FALSE(a.equals(&moved));
}

TEST(CursorTest, MaskOnlyGrows) {
  CursorWithMask m;
  m.setRect(Rect(0, 0, 16, 4));
  uint8_t* mask = m.mask();
  // Shrinking keeps the same mask buffer.
  m.setRect(Rect(0, 0, 8, 2));
  EXPECT_EQ(mask, m.mask());
  // A row takes (width + 7) / 8 bytes: 1 for width 8; width 17 needs 3, times 4 rows gives 12.
  EXPECT_EQ(1, m.maskStride());
  m.setRect(Rect(0, 0, 17, 4));
  EXPECT_EQ(12u, m.maskBytes());
}

}  // namespace

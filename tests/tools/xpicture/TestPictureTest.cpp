// The interoperability picture is the same for a seed and differs between
// seeds; the cursor picture is what its X bitmaps show.
#include <gtest/gtest.h>

#include <cstring>

#include "xpicture/TestPicture.h"

namespace {

// A 200x120 picture holds 24000 pixels (96000 bytes), so seed 2 must differ from seed 1 in the
// colour of more than 12000 of them. Alpha is 255 everywhere.
TEST(TestPictureTest, DeterministicPerSeed) {
  const toolbase::RgbaImage a = xpicture::testPicture(200, 120, 1);
  EXPECT_EQ(a.pixels, xpicture::testPicture(200, 120, 1).pixels);
  const toolbase::RgbaImage b = xpicture::testPicture(200, 120, 2);
  size_t differing = 0;
  // Only the first three bytes of each pixel, its colour, are compared.
  for (size_t i = 0; i < a.pixels.size(); i += 4)
    if (memcmp(&a.pixels[i], &b.pixels[i], 3) != 0) differing++;
  EXPECT_GT(differing, a.pixels.size() / 4 / 2);
  for (size_t i = 3; i < a.pixels.size(); i += 4) ASSERT_EQ(a.pixels[i], 255);
}

TEST(TestPictureTest, CursorPictureFollowsItsBitmaps) {
  // One bit per pixel, so the bitmaps take kCursorSide*kCursorSide/8 bytes.
  uint8_t source[xpicture::kCursorSide * xpicture::kCursorSide / 8];
  uint8_t mask[sizeof(source)];
  xpicture::cursorBitmaps(source, mask);
  const toolbase::RgbaImage cursor = xpicture::cursorPicture();
  ASSERT_LE(cursor.width, xpicture::kCursorSide);
  ASSERT_LE(cursor.height, xpicture::kCursorSide);
  EXPECT_LT(xpicture::kCursorHotX, cursor.width);
  EXPECT_LT(xpicture::kCursorHotY, cursor.height);
  for (int y = 0; y < xpicture::kCursorSide; y++)
    for (int x = 0; x < xpicture::kCursorSide; x++) {
      // Each row takes kCursorSide/8 bytes, and within a byte bits count from the lowest: x=10 is
      // byte 1 of its row, bit value 4.
      const int byte = y * xpicture::kCursorSide / 8 + x / 8, bit = 1 << (x % 8);
      const bool visible = mask[byte] & bit;
      const bool inside = x < cursor.width && y < cursor.height;
      // The picture may be smaller than the bitmaps, but no masked-in bit may lie outside it.
      if (!inside) {
        EXPECT_FALSE(visible) << x << "," << y;
        continue;
      }
      const uint8_t* p = cursor.at(x, y);
      EXPECT_EQ(p[3], visible ? 255 : 0) << x << "," << y;
      // Where the mask shows the pixel, a set source bit picks the foreground colour and a clear
      // one the background.
      if (visible) {
        EXPECT_EQ(
            memcmp(p,
                   (source[byte] & bit) ? xpicture::kCursorForeground : xpicture::kCursorBackground,
                   3),
            0)
            << x << "," << y;
      }
    }
}

}  // namespace

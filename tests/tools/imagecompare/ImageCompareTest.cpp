// Reading X screen dumps, and the comparison rule that allows for the
// precision a pixel format gives each channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagecompare/ImageCompare.h"
#include "imagecompare/XwdFile.h"

namespace {

using toolbase::RgbaImage;

// Appends v with the most significant byte first. The dump header is always big-endian here; the
// pixels follow whatever byte order msbFirst picks.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A version-7 true-colour Z-pixmap dump of width x height pixels of `bpp`
// bits, each pixel's value from pixel(x, y), rows padded to 4 bytes.
std::vector<uint8_t> xwd(int width, int height, int bpp, bool msbFirst, uint32_t redMask,
                         uint32_t greenMask, uint32_t blueMask, uint32_t (*pixel)(int x, int y),
                         uint32_t colours = 0) {
  // The window name is stored with its terminating NUL. The header is therefore the 25 four-byte
  // fields (100 bytes) plus 5, that is 105 bytes, and field 0 tells where it ends.
  const char name[] = "dump";
  const uint32_t headerSize = 100 + sizeof(name);
  // Whole bytes per row, rounded up to a multiple of 4. For example, 5 pixels of 24 bits make 15
  // bytes, stored as 16, and 3 pixels of 16 bits make 6, stored as 8.
  const uint32_t bytesPerLine = (width * bpp / 8 + 3) / 4 * 4;
  std::vector<uint8_t> b;
  // These are the positions the malformed-dump test changes: 0 header size, 1 version, 2 format, 4
  // and 5 width and height, 11 bits per pixel, 12 bytes per line, 13 visual class and 19 colour
  // count. Field 7 carries the pixel byte order.
  const uint32_t fields[25] = {headerSize,
                               7,
                               2,
                               24,
                               uint32_t(width),
                               uint32_t(height),
                               0,
                               msbFirst ? 1u : 0u,
                               32,
                               0,
                               32,
                               uint32_t(bpp),
                               bytesPerLine,
                               4,
                               redMask,
                               greenMask,
                               blueMask,
                               8,
                               256,
                               colours,
                               uint32_t(width),
                               uint32_t(height),
                               0,
                               0,
                               0};
  for (uint32_t f : fields) put32(b, f);
  b.insert(b.end(), name, name + sizeof(name));
  // Each colour entry takes 12 zero bytes between the name and the pixels. True colour makes no
  // use of them, but the reader has to skip them.
  b.resize(b.size() + colours * 12, 0);
  for (int y = 0; y < height; y++) {
    const size_t rowStart = b.size();
    for (int x = 0; x < width; x++) {
      const uint32_t v = pixel(x, y);
      // For 24 bits only the low three bytes of the value are written, and msbFirst decides
      // whether the highest of those comes first.
      const int n = bpp / 8;
      for (int i = 0; i < n; i++) {
        const int shift = msbFirst ? n - 1 - i : i;
        b.push_back(static_cast<uint8_t>(v >> (8 * shift)));
      }
    }
    // Pads the row with zeros up to bytesPerLine, so every row starts where the header says it
    // does.
    b.resize(rowStart + bytesPerLine, 0);
  }
  return b;
}

// Red x*40 and green y*70 stay within a byte for the 5x3 dump (at most 160 and 140), so each
// pixel's expected channels follow straight from its position.
uint32_t pixel888(int x, int y) {
  return uint32_t(x * 40) << 16 | uint32_t(y * 70) << 8 | 0x5a;
}
// Red holds x in 5 bits, green y*9 in 6 bits and blue its full 31. This checks the decoder's
// scaling of each channel to 0..255 at three different levels.
uint32_t pixel565(int x, int y) {
  return uint32_t(x) << 11 | uint32_t(y * 9) << 5 | 31;
}

TEST(XwdFileTest, ReadsTrueColourDumpsOfEitherByteOrder) {
  for (bool msbFirst : {false, true}) {
    for (int bpp : {32, 24}) {
      const RgbaImage image =
          imagecompare::decodeXwd(xwd(5, 3, bpp, msbFirst, 0xff0000, 0xff00, 0xff, pixel888, 2));
      ASSERT_EQ(image.width, 5);
      ASSERT_EQ(image.height, 3);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
          const uint8_t* p = image.at(x, y);
          EXPECT_EQ(p[0], x * 40);
          EXPECT_EQ(p[1], y * 70);
          EXPECT_EQ(p[2], 0x5a);
          EXPECT_EQ(p[3], 255);
        }
    }
  }
  const RgbaImage image =
      imagecompare::decodeXwd(xwd(3, 2, 16, true, 0xf800, 0x7e0, 0x1f, pixel565));
  // Level 2 of 31 scaled to 0..255 with rounding gives 525/31 = 16. Green level 9 of 63 gives
  // 2326/63 = 36, and blue at its top level gives 255.
  EXPECT_EQ(image.at(2, 1)[0], (2 * 255 + 15) / 31);
  EXPECT_EQ(image.at(2, 1)[1], (9 * 255 + 31) / 63);
  EXPECT_EQ(image.at(2, 1)[2], 255);
}

TEST(XwdFileTest, RefusesMalformedDumpsWithoutReadingPastThem) {
  const std::vector<uint8_t> good = xwd(4, 4, 32, false, 0xff0000, 0xff00, 0xff, pixel888);
  struct Case {
    const char* what;
    int field;  // header field to change, or -1 to cut the file
    uint32_t value;
  } cases[] = {
      {"cut short", -1, 0},
      {"version", 1, 6},
      {"XY-pixmap", 2, 1},
      {"colour-mapped visual", 13, 3},
      {"bits per pixel", 11, 12},
      {"zero width", 4, 0},
      {"huge height", 5, 1u << 30},
      {"rows too short", 12, 4},
      {"header past end", 0, 1u << 20},
      {"colours past end", 19, 1u << 28},
  };
  // Each case starts from the good dump and breaks one thing, so the throw comes from that change
  // alone.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.field < 0) {
      // Dropping the last byte leaves the final row one byte short.
      bad.resize(bad.size() - 1);
    } else {
      // Writes the new value big-endian, matching how put32 laid the field out.
      for (int i = 0; i < 4; i++)
        bad[c.field * 4 + i] = static_cast<uint8_t>(c.value >> (24 - 8 * i));
    }
    EXPECT_THROW(imagecompare::decodeXwd(bad), std::runtime_error) << c.what;
  }
  // 40 bytes cannot hold the 100-byte header.
  EXPECT_THROW(imagecompare::decodeXwd(std::vector<uint8_t>(40)), std::runtime_error);
}

// Every pixel is opaque, so only colour can make two such images differ unless a test changes
// alpha.
RgbaImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = image.at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  return image;
}

TEST(ImageCompareTest, AllowsExactlyTheFormatsPrecision) {
  // A default rule works as the exact one. Only red varies in the cases, so red's maximum of 31
  // decides each rgb565 result.
  imagecompare::CompareRule exact;
  imagecompare::CompareRule rgb565;
  ASSERT_TRUE(imagecompare::parseChannelMax("rgb565", &rgb565));
  EXPECT_EQ(rgb565.max[0], 31);
  EXPECT_EQ(rgb565.max[1], 63);
  struct Case {
    uint8_t reference, received;
    bool exactMatch, rgb565Match;
  } cases[] = {
      {200, 200, true, true},  {200, 201, false, true},  // both reduce to level 24 of 31
      {7, 8, false, true},                               // rounded up to level 1 and back
      {7, 0, false, true},                               // truncated to level 0
      {7, 16, false, false},                             // level 2: wrong
      {252, 255, false, true},                           // level 31
      {100, 90, false, false},
  };
  for (const Case& c : cases) {
    // The images are 2x2 and of one colour, so either every pixel agrees or every one differs.
    const RgbaImage e = solid(2, 2, c.reference, 0, 0), g = solid(2, 2, c.received, 0, 0);
    EXPECT_EQ(imagecompare::compareImages(e, g, exact).matches(), c.exactMatch)
        << int(c.reference) << " vs " << int(c.received);
    EXPECT_EQ(imagecompare::compareImages(e, g, rgb565).matches(), c.rgb565Match)
        << int(c.reference) << " vs " << int(c.received);
  }
}

TEST(ImageCompareTest, ReportsSizeAndFirstDifference) {
  const RgbaImage a = solid(3, 2, 1, 2, 3);
  RgbaImage b = a;
  b.at(2, 0)[1] = 9;
  b.at(0, 1)[1] = 9;
  // Pixels are counted in row order, so 2,0 is reported as the first difference ahead of 0,1.
  // Colours are shown as hex red, green, blue.
  const imagecompare::CompareResult r = imagecompare::compareImages(a, b, {});
  EXPECT_EQ(r.differing, 2);
  EXPECT_EQ(r.describe(a, b), "2 of 6 pixels differ; first at 2,0: expected #010203, got #010903");
  EXPECT_EQ(imagecompare::compareImages(a, a, {}).describe(a, a), "identical (3x2)");
  const RgbaImage c = solid(2, 3, 1, 2, 3);
  EXPECT_EQ(imagecompare::compareImages(a, c, {}).describe(a, c),
            "size differs: expected 3x2, got 2x3");
}

// An enlarged picture against its reference: each reference pixel a square,
// within the tolerance; the size must be the reference's times the scale.
TEST(ImageCompareTest, ScaledPictureWithinTolerance) {
  // Reference red is 10, then 200. At scale 2 each becomes a 2x2 block, filling columns 0-1 and
  // 2-3 of the 4x2 picture.
  RgbaImage reference = solid(2, 1, 10, 20, 30);
  reference.at(1, 0)[0] = 200;
  RgbaImage got = solid(4, 2, 10, 20, 30);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) got.at(x, y)[0] = 200;
  imagecompare::CompareRule rule;
  rule.scale = 2;
  EXPECT_TRUE(imagecompare::compareImages(reference, got, rule).matches());
  // One channel one step off makes 1 of the 8 pixels differ, and tolerance 1 then accepts it.
  got.at(3, 1)[0] = 201;
  const imagecompare::CompareResult off = imagecompare::compareImages(reference, got, rule);
  EXPECT_EQ(off.describe(reference, got),
            "1 of 8 pixels differ; first at 3,1: expected #c8141e, got #c9141e");
  rule.tolerance = 1;
  EXPECT_TRUE(imagecompare::compareImages(reference, got, rule).matches());
  // Blue 30 becomes 32, two steps off, which is beyond the tolerance.
  got.at(2, 0)[2] = 32;
  EXPECT_FALSE(imagecompare::compareImages(reference, got, rule).matches());
  // At scale 3 the picture would need to be 6x3, not 4x2.
  rule.scale = 3;
  EXPECT_FALSE(imagecompare::compareImages(reference, got, rule).sameSize);
}

// The reference in a view of another size, worked by hand from the page's
// arithmetic: each source row's columns averaged (rounding half up), then
// the rows; the picture fitted whole and centred between opaque black bars.
// Red carries the values; green and blue stay constant through any mean.
TEST(ImageCompareTest, ScaledToViewIsThePagesScaling) {
  constexpr int kBar = -1;
  const struct Case {
    const char* what;
    int width, height;
    std::vector<int> reds;
    int viewWidth, viewHeight;
    std::vector<int> expected;  // kBar: opaque black
  } cases[] = {
      {"2x2 into 1x1: (10+20+1)/2=15, (30+41+1)/2=36, then (15+36+1)/2", 2, 2,
       {10, 20, 30, 41}, 1, 1, {26}},
      {"3x2 into 2x2: the width limits, one row, a bar below", 3, 2,
       {0, 90, 255, 30, 60, 3}, 2, 2, {35, 111, kBar, kBar}},
      {"1x2 into 3x2: the height limits, centred between bars", 1, 2,
       {40, 80}, 3, 2, {kBar, 40, kBar, kBar, 80, kBar}},
      {"2x1 into 4x4: twice the size, a bar above and below", 2, 1,
       {9, 250}, 4, 4, {kBar, kBar, kBar, kBar, 9, 9, 250, 250, 9, 9, 250, 250,
                        kBar, kBar, kBar, kBar}},
      {"3x1 into 2x1: too thin to show, all black", 3, 1, {1, 2, 3}, 2, 1, {kBar, kBar}},
  };
  for (const Case& c : cases) {
    // Green 7 and blue 200 are in every reference pixel, so any mean of them keeps those values
    // and only red shows the averaging.
    RgbaImage reference = solid(c.width, c.height, 0, 7, 200);
    for (int i = 0; i < c.width * c.height; i++) {
      uint8_t* p = reference.at(i % c.width, i / c.width);
      p[0] = static_cast<uint8_t>(c.reds[i]);
      p[3] = static_cast<uint8_t>(i * 40);  // ignored: the view is opaque
    }
    const RgbaImage view = imagecompare::scaledToView(reference, c.viewWidth, c.viewHeight);
    ASSERT_EQ(view.width, c.viewWidth) << c.what;
    ASSERT_EQ(view.height, c.viewHeight) << c.what;
    for (int i = 0; i < c.viewWidth * c.viewHeight; i++) {
      const uint8_t* p = view.at(i % c.viewWidth, i / c.viewWidth);
      // A bar pixel must be black in all three channels, and every view pixel must be opaque.
      const bool bar = c.expected[i] == kBar;
      EXPECT_EQ(p[0], bar ? 0 : c.expected[i]) << c.what << ", pixel " << i;
      EXPECT_EQ(p[1], bar ? 0 : 7) << c.what << ", pixel " << i;
      EXPECT_EQ(p[2], bar ? 0 : 200) << c.what << ", pixel " << i;
      EXPECT_EQ(p[3], 255) << c.what << ", pixel " << i;
    }
  }
  // An empty reference cannot be scaled and is refused.
  EXPECT_THROW(imagecompare::scaledToView(RgbaImage(), 2, 2), std::invalid_argument);
}

TEST(ImageCompareTest, AlphaRuleIgnoresColourWhereTransparent) {
  RgbaImage a = solid(2, 1, 10, 20, 30), b = solid(2, 1, 99, 99, 99);
  // Pixel 0 is transparent in both images, so its colours (10,20,30 against 99s) must not count
  // under the alpha rule.
  a.at(0, 0)[3] = b.at(0, 0)[3] = 0;
  b.at(1, 0)[0] = 10;
  b.at(1, 0)[1] = 20;
  b.at(1, 0)[2] = 30;
  imagecompare::CompareRule rule;
  rule.alpha = true;
  EXPECT_TRUE(imagecompare::compareImages(a, b, rule).matches());
  // Alpha itself is still compared: 128 against 255 is a difference.
  b.at(1, 0)[3] = 128;
  EXPECT_FALSE(imagecompare::compareImages(a, b, rule).matches());
}

TEST(ImageCompareTest, ChannelMaxForms) {
  struct Case {
    const char* text;
    bool ok;
    int r, g, b;
  } cases[] = {{"255", true, 255, 255, 255}, {"7,7,3", true, 7, 7, 3},
               {"bgr233", true, 7, 7, 3},    {"rgb565", true, 31, 63, 31},
               {"rgb555", true, 31, 31, 31}, {"0", false, 0, 0, 0},
               {"7,7", false, 0, 0, 0},      {"256", false, 0, 0, 0},
               {"pal8", false, 0, 0, 0},     {"x", false, 0, 0, 0}};
  // A single number sets all three maxima, three numbers set them in order, and the named formats
  // map to their channel widths. Zero, two numbers, 256, a palette name and unknown text fail.
  for (const Case& c : cases) {
    imagecompare::CompareRule rule;
    EXPECT_EQ(imagecompare::parseChannelMax(c.text, &rule), c.ok) << c.text;
    // Maxima are checked only on success, since a failed parse leaves nothing to compare in the
    // rule.
    if (c.ok) {
      EXPECT_EQ(rule.max[0], c.r) << c.text;
      EXPECT_EQ(rule.max[1], c.g) << c.text;
      EXPECT_EQ(rule.max[2], c.b) << c.text;
    }
  }
}

}  // namespace

/*
 * Tests PixelFormat: its text form, the predefined formats, validity, equality, parsing of short
 * names such as rgb565 and palette names such as pal4, byte-order conversion and byte alignment of
 * shifts. It then tests ChannelMask, a max-and-shift pair with bit-range queries, and AlphaMask,
 * which checks that a channel fits a format and then applies it as that format's alpha channel.
 * Many cases confirm that a rejected operation leaves the format as it was.
 */
#include "rfb/pixels/PixelFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/Exception.h"
#include "rfb/pixels/AlphaMask.h"
#include "rfb/pixels/ChannelMask.h"

namespace {

using rfb::PixelFormat;

std::string text(const PixelFormat& pf) {
  return rfb::PixelFormatText(pf).text;
}

// Green spans both bytes of the 16-bit pixel, so no byte swap can express this format in
// little-endian order.
PixelFormat bigEndianRgb565() {
  return PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0);
}

TEST(PixelFormatTest, PredefinedFormats) {
  struct Case {
    const PixelFormat& pf;
    const char* text;
  } cases[] = {
      {PixelFormat(), "depth 8 (8 bpp) bgr233"},
      {PixelFormat::rgb565(), "depth 16 (16 bpp) little-endian rgb565"},
      {PixelFormat::rgb555(), "depth 15 (16 bpp) little-endian rgb555"},
      {PixelFormat::rgb222(), "depth 6 (8 bpp) rgb222"},
      {PixelFormat::rgb888(), "depth 24 (32 bpp) little-endian rgb888"},
      {PixelFormat::bgr888(), "depth 24 (32 bpp) little-endian bgr888"},
      {PixelFormat::littleEndianBGRA32(),
       "depth 32 (32 bpp) little-endian rgb max 255,255,255 shift 16,8,0 alpha max 255 shift 24"},
      {PixelFormat::bigEndianRGBA32(),
       "depth 32 (32 bpp) big-endian rgb max 255,255,255 shift 24,16,8 alpha max 255 shift 0"},
      {PixelFormat::colourMap8(), "depth 8 (8 bpp) colour-map"},
  };
  for (const Case& c : cases) {
    // Known layouts print their short name; others spell out maxes and shifts, and 8 bpp formats
    // omit the byte order.
    EXPECT_EQ(text(c.pf), c.text);
    EXPECT_TRUE(c.pf.depthAndBppAreValid()) << c.text;
  }
  // One object per accessor, built once.
  EXPECT_EQ(&PixelFormat::rgb565(), &PixelFormat::rgb565());
}

TEST(PixelFormatTest, PrintAppendsAndStaysInsideItsBuffer) {
  char small[12] = "pf=";
  // Printing appends after the existing text and stops within 12 bytes: "pf=depth 16" is 11
  // characters plus the terminator, so the rest of the text is dropped.
  PixelFormat::rgb565().print(small, sizeof(small));
  EXPECT_STREQ(small, "pf=depth 16");
}

TEST(PixelFormatTest, Validity) {
  struct Case {
    const char* what;
    PixelFormat pf;
    // Constructor arguments are bpp, depth, big-endian flag, true-colour flag, red, green and blue
    // maxes, red, green and blue shifts, then optionally alpha shift and alpha max.
    bool valid;
  } cases[] = {
      {"depth 0", PixelFormat(8, 0, false, true, 7, 7, 3, 0, 3, 6), false},
      {"depth above bpp", PixelFormat(16, 24, false, true, 31, 63, 31, 11, 5, 0), false},
      {"bpp 12", PixelFormat(12, 12, false, true, 15, 15, 15, 8, 4, 0), false},
      {"colour map depth 2", PixelFormat(8, 2, false, false, 0, 0, 0, 0, 0, 0), false},
      {"colour map depth 9", PixelFormat(16, 9, false, false, 0, 0, 0, 0, 0, 0), false},
      {"colour map depth 3", PixelFormat(8, 3, false, false, 0, 0, 0, 0, 0, 0), true},
      {"colour map ignores shifts", PixelFormat(8, 8, false, false, 0, 0, 0, 255, 255, 255), true},
      {"true colour depth 1", PixelFormat(8, 1, false, true, 1, 0, 0, 0, 0, 0), true},
      {"24 bpp", PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0), true},
      // Channels must lie inside the pixel.
      {"shift 255", PixelFormat(32, 24, false, true, 255, 255, 255, 255, 8, 0), false},
      {"red above 16 bits", PixelFormat(16, 16, false, true, 255, 63, 31, 11, 5, 0), false},
      {"blue shift 32", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 32), false},
      {"alpha past the top", PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 25, 255),
       false},
      {"empty alpha shifted out", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0, 32, 0),
       false},
      {"channel at the top", PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255),
       true},
  };
  // Colour-map cases accept depths 3 and 8 and reject 2 and 9; in "red above 16 bits" red max 255
  // at shift 11 reaches bit 19 of a 16-bit pixel.
  for (const Case& c : cases) EXPECT_EQ(c.pf.depthAndBppAreValid(), c.valid) << c.what;
}

TEST(PixelFormatTest, Equality) {
  PixelFormat a = PixelFormat::rgb565();
  PixelFormat b = a;
  EXPECT_EQ(a, b);
  b.bigEndian = true;
  EXPECT_NE(a, b);  // byte order matters above 8 bits

  PixelFormat eight;
  PixelFormat eightBig = eight;
  eightBig.bigEndian = true;
  EXPECT_EQ(eight, eightBig);  // ... but not for 8-bit pixels

  PixelFormat mapA = PixelFormat::colourMap8();
  PixelFormat mapB(8, 8, false, false, 7, 7, 3, 0, 3, 6);
  EXPECT_EQ(mapA, mapB);  // colour maps ignore maxes and shifts

  PixelFormat alphaShifted = PixelFormat::rgb888();
  alphaShifted.alphaShift = 24;  // still no alpha channel
  // Equality compares the alpha shift even though alpha max is 0.
  EXPECT_NE(alphaShifted, PixelFormat::rgb888());
  EXPECT_NE(PixelFormat::rgb888(), PixelFormat::bgr888());
  // These differ in the true-colour flag.
  EXPECT_NE(PixelFormat::colourMap8(), PixelFormat());
}

TEST(PixelFormatTest, ParseEveryShortName) {
  for (const char* prefix : {"rgb", "bgr"}) {
    for (int a = 1; a <= 9; a++) {
      for (int b = 1; b <= 9; b++) {
        for (int c = 1; c <= 9; c++) {
          // Names run from rgb111 to rgb999 and bgr111 to bgr999; the digits are channel widths in
          // bits.
          const std::string name = prefix + std::to_string(a * 100 + b * 10 + c);
          PixelFormat pf = PixelFormat::colourMap8();
          ASSERT_TRUE(pf.parse(name.c_str())) << name;
          EXPECT_TRUE(pf.trueColour);
          EXPECT_EQ(pf.depth, a + b + c);
          // bpp is the smallest of 8, 16 or 32 that holds the depth: rgb555 has depth 15 and gets
          // 16, rgb666 has depth 18 and gets 32.
          EXPECT_EQ(pf.bpp, pf.depth <= 8 ? 8 : pf.depth <= 16 ? 16 : 32);
          // Green is always the middle channel, so its shift equals the width of the last channel,
          // c.
          EXPECT_EQ(pf.greenMax, (1 << b) - 1);
          EXPECT_EQ(pf.greenShift, c);
          // The text form ends in the same short name.
          const std::string t = text(pf);
          // The last 7 characters are a space and the six-character name.
          EXPECT_EQ(t.substr(t.size() - 7), " " + name) << t;
          EXPECT_TRUE(pf.depthAndBppAreValid()) << name;
        }
      }
    }
  }
}

TEST(PixelFormatTest, ParseNamesOfKnownFormats) {
  struct Case {
    const char* name;
    const PixelFormat& expected;
  } cases[] = {
      {"rgb565", PixelFormat::rgb565()}, {"RGB565", PixelFormat::rgb565()},
      {"bgr233", PixelFormat()},         {"rgb222", PixelFormat::rgb222()},
      {"rgb555", PixelFormat::rgb555()}, {"rgb888", PixelFormat::rgb888()},
      {"BgR888", PixelFormat::bgr888()},
  };
  for (const Case& c : cases) {
    PixelFormat pf = PixelFormat::bigEndianRGBA32();
    pf.alphaMax = 0;
    pf.alphaShift = 0;
    // The starting format is big-endian with 32 bpp, so a match means parsing resets byte order
    // and every channel field; letter case does not matter.
    ASSERT_TRUE(pf.parse(c.name)) << c.name;
    EXPECT_EQ(pf, c.expected) << c.name << ": " << text(pf);
  }
}

TEST(PixelFormatTest, ParsePalettes) {
  struct Case {
    const char* name;
    bool ok;
    int depth;
  } cases[] = {{"pal4", true, 4},  {"PAL8", true, 8},  {"pal 3", true, 3}, {"pal+5x", true, 5},
               {"pal9", false, 0}, {"pal2", false, 0}, {"pal", false, 0},  {"pal-4", false, 0}};
  for (const Case& c : cases) {
    PixelFormat pf = PixelFormat::rgb888();
    EXPECT_EQ(pf.parse(c.name), c.ok) << c.name;
    EXPECT_FALSE(pf.trueColour) << c.name;  // set before the number is checked
    if (c.ok) {
      EXPECT_EQ(pf.depth, c.depth);
      EXPECT_EQ(pf.bpp, 8);
      EXPECT_FALSE(pf.bigEndian);
      EXPECT_EQ(pf.redMax, 255);  // maxes and shifts left as they were
    } else {
      // A rejected number leaves depth and bpp as rgb888's 24 and 32.
      EXPECT_EQ(pf.depth, 24);
      EXPECT_EQ(pf.bpp, 32);
    }
  }
}

TEST(PixelFormatTest, ParseRejectsMalformedNames) {
  for (const char* name : {"rgb5650", "rgb56", "rgb056", "rgb560", "xyz565", "rgb5a5", "", "bgr"}) {
    PixelFormat pf = PixelFormat::colourMap8();
    EXPECT_FALSE(pf.parse(name)) << name;
    // A rejected name still sets the true-colour flag, yet depth and red max keep colourMap8's 8
    // and 0.
    EXPECT_TRUE(pf.trueColour) << name;
    EXPECT_EQ(pf.depth, 8) << name;
    EXPECT_EQ(pf.redMax, 0) << name;
  }
  PixelFormat pf;
  EXPECT_FALSE(pf.parse(nullptr));
  // A null name fails and changes nothing.
  EXPECT_EQ(pf, PixelFormat());
}

TEST(PixelFormatTest, ConvertToLittleEndian) {
  PixelFormat rgba = PixelFormat::bigEndianRGBA32();
  ASSERT_TRUE(rgba.convertToLittleEndian());
  // Each byte-aligned shift s becomes 24 - s: red 24, 16, 8 move to 0, 8, 16, and alpha at 0 moves
  // to 24.
  EXPECT_EQ(rgba, PixelFormat(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255));

  PixelFormat odd = bigEndianRgb565();
  // rgb565's shifts 11 and 5 are not byte-aligned, so conversion fails and leaves the format
  // unchanged.
  EXPECT_FALSE(odd.convertToLittleEndian());
  EXPECT_EQ(odd, bigEndianRgb565());

  // Found by fuzzing: a channel wider than a byte cannot be moved by
  // reversing bytes; it used to come out outside the pixel.
  const PixelFormat wide(32, 24, true, true, 255, 255, 256, 16, 8, 0);
  PixelFormat wideCopy = wide;
  EXPECT_FALSE(wideCopy.convertToLittleEndian());
  EXPECT_EQ(wideCopy, wide);
  // The rejected format stays valid: blue max 256 needs 9 bits from shift 0, still inside the
  // pixel.
  EXPECT_TRUE(wideCopy.depthAndBppAreValid());

  PixelFormat eight(8, 6, true, true, 3, 3, 3, 4, 2, 0);
  // A single-byte pixel needs no swapping: only the flag is cleared and the shifts stay.
  EXPECT_TRUE(eight.convertToLittleEndian());
  EXPECT_FALSE(eight.bigEndian);
  EXPECT_EQ(eight.redShift, 4);

  PixelFormat little = PixelFormat::rgb888();
  // Converting an already little-endian format succeeds without change.
  EXPECT_TRUE(little.convertToLittleEndian());
  EXPECT_EQ(little, PixelFormat::rgb888());

  // Without alpha the alpha shift is left alone.
  PixelFormat noAlpha(32, 24, true, true, 255, 255, 255, 16, 8, 0, 8, 0);
  ASSERT_TRUE(noAlpha.convertToLittleEndian());
  // The same 24 - s rule applies at depth 24: red 16 becomes 8 and blue 0 becomes 24.
  EXPECT_EQ(noAlpha.redShift, 8);
  EXPECT_EQ(noAlpha.blueShift, 24);
  EXPECT_EQ(noAlpha.alphaShift, 8);
}

TEST(PixelFormatTest, AlignShiftsToBytes) {
  struct Case {
    PixelFormat in;
    int bpp, redShift, greenShift, blueShift;
  } cases[] = {
      {PixelFormat::rgb555(), 32, 16, 8, 0},
      {PixelFormat::rgb565(), 32, 16, 8, 0},
      {PixelFormat(), 16, 0, 8, 16},  // bgr233: blue is the outer channel
      {PixelFormat::rgb888(), 32, 16, 8, 0},
      {PixelFormat(16, 12, false, true, 15, 15, 15, 0, 4, 8), 32, 0, 8, 16},  // bgr444
  };
  for (const Case& c : cases) {
    PixelFormat pf = c.in;
    // Each channel moves into a byte of its own, keeping its order, with the lowest channel at
    // shift 0; depth and maxes stay.
    pf.alignShiftsToBytes();
    EXPECT_EQ(pf.bpp, c.bpp) << text(c.in);
    EXPECT_EQ(pf.redShift, c.redShift) << text(c.in);
    EXPECT_EQ(pf.greenShift, c.greenShift) << text(c.in);
    EXPECT_EQ(pf.blueShift, c.blueShift) << text(c.in);
    EXPECT_EQ(pf.depth, c.in.depth);
    EXPECT_EQ(pf.redMax, c.in.redMax);
  }
}

TEST(ChannelMaskTest, ValidityAndBits) {
  // Arguments are max then shift; 6 is not one less than a power of two, and a zero max with a
  // nonzero shift is also refused.
  EXPECT_THROW(rfb::ChannelMask(6, 0), plat::Exception);
  EXPECT_THROW(rfb::ChannelMask(0, 3), plat::Exception);
  try {
    rfb::ChannelMask(6, 0);
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "");
  }
  const rfb::ChannelMask none(0, 0);
  EXPECT_EQ(none, rfb::ChannelMask());
  // Bits are counted from 1, so an empty mask reports lowest 1 and highest 0, a range with nothing
  // in it.
  EXPECT_EQ(none.lowestBit(), 1);
  EXPECT_EQ(none.highestBit(), 0);
  const rfb::ChannelMask alpha(255, 24);
  // 255 shifted by 24 occupies bits 25 to 32.
  EXPECT_EQ(alpha.lowestBit(), 25);
  EXPECT_EQ(alpha.highestBit(), 32);
  EXPECT_TRUE(rfb::ChannelMask(65535, 0).isValid());
  EXPECT_NE(alpha, rfb::ChannelMask(255, 16));
}

TEST(ChannelMaskTest, Overlaps) {
  const rfb::ChannelMask mid(255, 8);  // bits 9..16
  struct Case {
    rfb::ChannelMask other;
    bool overlaps;
  } cases[] = {
      {rfb::ChannelMask(255, 0), false},    // bits 1..8, just below
      {rfb::ChannelMask(255, 16), false},   // bits 17..24, just above
      {rfb::ChannelMask(3, 7), true},       // lowest below, highest inside
      {rfb::ChannelMask(3, 15), true},      // lowest inside
      {rfb::ChannelMask(1, 8), true},       // exactly the lowest bit
      {rfb::ChannelMask(65535, 4), false},  // covers both sides: not reported
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mid.overlaps(c.other), c.overlaps) << c.other.max() << "<<" << int(c.other.shift());
  }
  EXPECT_FALSE(rfb::ChannelMask().overlaps(mid));  // an empty channel overlaps nothing
}

TEST(AlphaMaskTest, FitsFormat) {
  const rfb::ChannelMask top(255, 24);
  struct Case {
    const char* what;
    rfb::ChannelMask channel;
    uint16_t value;
    const PixelFormat& pf;
    bool valid;
  } cases[] = {
      {"rgb888 top byte", top, 255, PixelFormat::rgb888(), true},
      {"bgr888 top byte", top, 0, PixelFormat::bgr888(), true},
      {"past 16 bpp", top, 0, PixelFormat::rgb565(), false},
      {"on red", rfb::ChannelMask(255, 16), 0, PixelFormat::rgb888(), false},
      {"value above max", rfb::ChannelMask(15, 24), 16, PixelFormat::rgb888(), false},
      {"colour map", rfb::ChannelMask(1, 0), 0, PixelFormat::colourMap8(), false},
  };
  for (const Case& c : cases) {
    const rfb::AlphaMask probe;
    // A case is valid when the channel fits the format and the alpha value is within the channel's
    // max; colour-map formats never fit.
    EXPECT_EQ(c.channel.fitsFormat(c.pf) && c.channel.max() >= c.value, c.valid) << c.what;
    if (c.valid) {
      const rfb::AlphaMask mask(c.channel, c.value, c.pf);
      EXPECT_TRUE(mask.isValidFor(c.pf));
      // applyTo returns a copy with alpha max and shift taken from the channel and the colour
      // channels kept.
      const PixelFormat withAlpha = mask.applyTo(c.pf);
      EXPECT_EQ(withAlpha.alphaMax, c.channel.max());
      EXPECT_EQ(withAlpha.alphaShift, c.channel.shift());
      EXPECT_EQ(withAlpha.redShift, c.pf.redShift);
    } else {
      EXPECT_THROW(rfb::AlphaMask(c.channel, c.value, c.pf), plat::Exception) << c.what;
    }
  }
  // Built without a value; the mask still checks its target, so 16-bit and colour-map formats are
  // refused.
  const rfb::AlphaMask forRgb888(top, PixelFormat::rgb888());
  EXPECT_THROW(forRgb888.applyTo(PixelFormat::rgb565()), plat::Exception);
  EXPECT_THROW(forRgb888.applyTo(PixelFormat::colourMap8()), plat::Exception);
  // A format whose own channel is malformed cannot be checked against.
  EXPECT_THROW(top.fitsFormat(PixelFormat(32, 24, false, true, 6, 255, 255, 16, 8, 0)),
               plat::Exception);
  EXPECT_EQ(rfb::AlphaMask(), rfb::AlphaMask());
  EXPECT_NE(rfb::AlphaMask(top, PixelFormat::rgb888()), rfb::AlphaMask());
  // The alpha value takes part in equality: a mask with value 1 differs from one built without a
  // value.
  EXPECT_NE(rfb::AlphaMask(top, 1, PixelFormat::rgb888()),
            rfb::AlphaMask(top, PixelFormat::rgb888()));
}

}  // namespace

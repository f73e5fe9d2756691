// The pixel-format translator drawing decoded rectangles into the
// application's frame buffer through locked rectangles: every source format
// into the application's formats against the per-pixel reference, frame
// edges, refused locks, stride answers, its scratch buffer and formats that
// change between calls.
#include "viewersdk/PixelFormatTranslator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "support/pixels/PixelReference.h"
#include "support/viewersdk/ArrayFrameBuffer.h"

namespace {

using plat::Rect;
using qovviewersdk::PixelFormatTranslator;
using rfb::Colour;
using rfb::PixelFormat;

// Shorthand for the update reason passed to every locked draw; one test passes the raw value 1
// instead, to show the reason reaches the lock and unlock as given.
constexpr QovViewerLockRectangleReason kUpdate = QovViewerLockRectangleReasonUpdate;

// Fills count pixels of pf's size (bpp / 8 bytes each) with the low byte of each Mersenne Twister
// output, so a fixed seed gives the same input on every run; for example, 12 rgb565 pixels take 24
// bytes.
std::vector<uint8_t> randomPixels(const PixelFormat& pf, int count, uint32_t seed) {
  std::vector<uint8_t> pixels(size_t(count) * (pf.bpp / 8));
  std::mt19937 random(seed);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
  return pixels;
}

// Gives every 8-bit index a colour, and each channel follows a different rule so that swapped
// channels show up; for example, entry 40 is red 40, green 280 % 256 = 24 and blue 215.
class Palette : public rfb::ManagedColourMap {
 public:
  Palette() {
    resize(256);
    for (int i = 0; i < 256; i++) setColour(i, Colour(i, (i * 7) % 256, 255 - i));
  }
};

// What the frame buffer must hold at each pixel of r after drawing `pixels`
// (rows of r's width) of format `in`.
void expectDrawn(ArrayFrameBuffer& fb, const Rect& r, const PixelFormat& in,
                 const rfb::ColourMap* map, const std::vector<uint8_t>& pixels,
                 const std::string& name) {
  const PixelFormat& out = fb.format;
  // Dynamic economy: channel tables when the byte orders differ.
  const pixref::Path path =
      pixref::translationPath(in, out, in.bigEndian != out.bigEndian, nullptr, false);
  // Mismatches are counted rather than asserted one by one, so a wrong conversion gives one
  // failure line instead of one for each pixel.
  int wrong = 0;
  for (int y = 0; y < r.height(); y++) {
    for (int x = 0; x < r.width(); x++) {
      // The source block is packed row after row, r.width() pixels per row; for example, in a
      // rectangle 14 wide with rgb565 input, pixel (2, 1) starts at byte (1 * 14 + 2) * 2 = 32.
      const uint8_t* p = &pixels[(size_t(y) * r.width() + x) * (in.bpp / 8)];
      // Zeroed to four bytes, the largest output pixel; only out.bpp / 8 of them are compared.
      uint8_t expected[4] = {};
      pixref::writePixel(out, expected,
                         pixref::translatedValue(path, in, map, out, nullptr, nullptr, p));
      // The source offsets within r are moved by r's top-left corner to reach frame coordinates.
      if (memcmp(expected, fb.at(r.tl.x + x, r.tl.y + y), out.bpp / 8) != 0) wrong++;
    }
  }
  EXPECT_EQ(0, wrong) << name << ": pixels differ from the reference";
  EXPECT_TRUE(fb.untouchedOutside(r)) << name << ": drawn outside the rectangle";
}

// Each of the four application formats is paired with every source format. A fresh frame buffer
// per pair means the outside check sees only this one draw. Rect(3, 2, 14, 9) is 11 by 7, giving
// 77 pixels, and lies clear of the 20 by 12 frame's edges.
TEST(PixelFormatTranslatorTest, EverySourceFormatIntoTheApplicationFormats) {
  Palette palette;
  const std::vector<pixref::NamedFormat> frameFormats = {
      {"rgb888", PixelFormat::rgb888()},
      {"bgra32", PixelFormat::littleEndianBGRA32()},
      {"rgba32be", PixelFormat::bigEndianRGBA32()},
      {"rgb565", PixelFormat::rgb565()},
  };
  const Rect r(3, 2, 14, 9);
  for (const pixref::NamedFormat& fbFormat : frameFormats) {
    for (const pixref::NamedFormat& in : pixref::sourceFormats()) {
      ArrayFrameBuffer fb(20, 12, fbFormat.pf);
      fb.connectionFormat = in.pf;
      fb.colourMap = &palette;
      PixelFormatTranslator translator(&fb, fbFormat.pf);
      const std::vector<uint8_t> pixels = randomPixels(in.pf, int(r.area()), 5);
      translator.imageRectLocked(r, pixels.data(), kUpdate);
      expectDrawn(fb, r, in.pf, &palette, pixels, in.name + " -> " + fbFormat.name);
      // Exactly one unlock is expected for the one image draw.
      ASSERT_EQ(1u, fb.unlocks.size());
    }
  }
}

TEST(PixelFormatTranslatorTest, EqualFormatsDrawTheCallersPixelsWithoutCopy) {
  ArrayFrameBuffer fb(8, 8);
  PixelFormatTranslator translator(&fb, fb.format);
  const std::vector<uint8_t> pixels = randomPixels(fb.format, 12, 1);
  // With equal formats, translate must hand back the caller's own pointer and not a converted
  // copy; 4 by 3 covers the 12 pixels made above.
  EXPECT_EQ(pixels.data(), translator.translate(4, 3, pixels.data()));

  translator.imageRectLocked(Rect(1, 1, 5, 4), pixels.data(), kUpdate);
  expectDrawn(fb, Rect(1, 1, 5, 4), fb.format, nullptr, pixels, "rgb888");

  // The earlier image changed pixels outside the fill's rectangle. Snapshotting here makes the
  // outside check below judge the fill alone.
  fb.snapshot();
  const uint8_t pixel[4] = {0x12, 0x34, 0x56, 0x78};
  translator.fillRectLocked(Rect(0, 5, 8, 7), pixel, kUpdate);
  // The fill covers rows 5 and 6; row 6 is checked across all eight columns, four bytes per pixel.
  for (int x = 0; x < 8; x++) EXPECT_EQ(0, memcmp(pixel, fb.at(x, 6), 4)) << x;
  EXPECT_TRUE(fb.untouchedOutside(Rect(0, 5, 8, 7)));
}

// Each case gives one input pixel and the exact output bytes. For example, in "888 into 565" the
// bytes ff ff 00 00 carry full blue and green and no red, which packs to 0x07ff, stored
// little-endian as ff 07. In the argb4444 case, the input 0x8f00 holds 15 in bits 8 to 11 and 8 in
// bits 12 to 15; these scale to red 0xff and alpha 0x88.
TEST(PixelFormatTranslatorTest, FillsConvertTheOnePixel) {
  struct Case {
    const char* name;
    PixelFormat in, fb;
    std::vector<uint8_t> pixel, expected;
  } cases[] = {
      {"565 into the application's BGRA",
       PixelFormat::rgb565(),
       PixelFormat::rgb888(),
       {0x00, 0xf8},
       {0x00, 0x00, 0xff, 0x00}},
      {"888 into 565",
       PixelFormat::rgb888(),
       PixelFormat::rgb565(),
       {0xff, 0xff, 0x00, 0x00},
       {0xff, 0x07}},
      {"888 into 233", PixelFormat::rgb888(), PixelFormat(), {0x00, 0x00, 0xff, 0x00}, {0x07}},
      // Channel tables write the output's alpha at its maximum.
      {"bgra into big-endian rgba",
       PixelFormat::littleEndianBGRA32(),
       PixelFormat::bigEndianRGBA32(),
       {0x30, 0x20, 0x10, 0x80},
       {0x10, 0x20, 0x30, 0xff}},
      // A whole-pixel table carries the input's alpha over.
      {"argb4444 into bgra",
       PixelFormat(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15),
       PixelFormat::littleEndianBGRA32(),
       {0x00, 0x8f},
       {0x00, 0x00, 0xff, 0x88}},
  };
  for (const Case& c : cases) {
    ArrayFrameBuffer fb(6, 4, c.fb);
    fb.connectionFormat = c.in;
    PixelFormatTranslator translator(&fb, c.fb);
    // Rect(1, 1, 4, 3) is 3 by 2 inside the 6 by 4 frame, leaving a border on every side for the
    // outside check.
    translator.fillRectLocked(Rect(1, 1, 4, 3), c.pixel.data(), kUpdate);
    for (int y = 1; y < 3; y++)
      for (int x = 1; x < 4; x++)
        EXPECT_EQ(0, memcmp(c.expected.data(), fb.at(x, y), c.expected.size()))
            << c.name << " at " << x << "," << y;
    EXPECT_TRUE(fb.untouchedOutside(Rect(1, 1, 4, 3))) << c.name;
  }
}

// Each rectangle touches at least one edge of the 16 by 10 frame. Every case is drawn both as an
// image and as a fill, each into a new frame buffer.
TEST(PixelFormatTranslatorTest, RectanglesTouchingTheFrameEdges) {
  const int w = 16, h = 10;
  const Rect cases[] = {
      Rect(0, 0, 3, 2),          // top-left corner
      Rect(w - 4, 0, w, 3),      // top-right corner
      Rect(0, h - 1, w, h),      // the whole bottom row
      Rect(w - 1, 2, w, h),      // the last column
      Rect(w - 5, h - 3, w, h),  // bottom-right corner
      Rect(0, 0, w, h),          // the whole frame
  };
  for (const Rect& r : cases) {
    for (bool fill : {false, true}) {
      ArrayFrameBuffer fb(w, h);
      fb.connectionFormat = PixelFormat::rgb565();
      PixelFormatTranslator translator(&fb, fb.format);
      std::vector<uint8_t> pixels = randomPixels(PixelFormat::rgb565(), int(r.area()), 9);
      const std::string name = std::string(fill ? "fill " : "image ") + plat::RectText(r).text;
      if (fill) {
        translator.fillRectLocked(r, pixels.data(), kUpdate);
        // After the fill, the expected image becomes its 2-byte pixel repeated, so expectDrawn can
        // judge the fill like an image; for example, byte 5 takes byte 5 % 2 = 1.
        for (size_t i = 2; i < pixels.size(); i++) pixels[i] = pixels[i % 2];
      } else {
        translator.imageRectLocked(r, pixels.data(), kUpdate);
      }
      expectDrawn(fb, r, PixelFormat::rgb565(), nullptr, pixels, name);
      // One lock of exactly r, so a rectangle reaching the frame's edge is neither split nor
      // trimmed.
      ASSERT_EQ(1u, fb.locks.size()) << name;
      EXPECT_EQ(r, fb.locks[0].r) << name;
    }
  }
}

// One case has the application refuse every lock; the others reach one pixel past the 16 by 10
// frame on one side.
TEST(PixelFormatTranslatorTest, RefusedLocksDrawNothingAndUnlockNothing) {
  struct Case {
    const char* name;
    Rect r;
    bool refuseAll;
  } cases[] = {
      {"the application refuses", Rect(1, 1, 4, 4), true},
      {"reaching past the right edge", Rect(14, 1, 17, 4), false},
      {"reaching past the bottom edge", Rect(1, 8, 4, 11), false},
      {"starting left of the frame", Rect(-1, 1, 4, 4), false},
  };
  for (const Case& c : cases) {
    for (bool fill : {false, true}) {
      ArrayFrameBuffer fb(16, 10);
      fb.connectionFormat = PixelFormat::rgb565();
      fb.refuseLocks = c.refuseAll;
      PixelFormatTranslator translator(&fb, fb.format);
      const std::vector<uint8_t> pixels = randomPixels(PixelFormat::rgb565(), int(c.r.area()), 2);
      if (fill)
        translator.fillRectLocked(c.r, pixels.data(), kUpdate);
      else
        translator.imageRectLocked(c.r, pixels.data(), kUpdate);
      // Each case, including those past an edge, must show exactly one refused lock and no unlock.
      EXPECT_EQ(1, fb.refused) << c.name;
      EXPECT_TRUE(fb.unlocks.empty()) << c.name;
      // An empty rectangle means no pixel anywhere in the frame may have changed.
      EXPECT_TRUE(fb.untouchedOutside(Rect())) << c.name;
    }
  }
}

TEST(PixelFormatTranslatorTest, UnlockGetsTheLockedRectangleAddressAndReason) {
  ArrayFrameBuffer fb(10, 10);
  PixelFormatTranslator translator(&fb, fb.format);
  const std::vector<uint8_t> pixels = randomPixels(fb.format, 4, 3);
  // The raw reason 1 is passed, not kUpdate, to show the reason reaches the lock as given.
  translator.imageRectLocked(Rect(2, 3, 4, 5), pixels.data(), 1);
  translator.fillRectLocked(Rect(5, 5, 6, 6), pixels.data(), kUpdate);
  ASSERT_EQ(2u, fb.unlocks.size());
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(fb.locks[i].r, fb.unlocks[i].r);
    EXPECT_EQ(fb.locks[i].pixels, fb.unlocks[i].pixels);
    EXPECT_EQ(fb.locks[i].reason, fb.unlocks[i].reason);
  }
  EXPECT_EQ(1, fb.locks[0].reason);
  // The address locked for the image is the frame buffer's own storage at the rectangle's top-left
  // pixel (2, 3).
  EXPECT_EQ(fb.at(2, 3), fb.locks[0].pixels);
  EXPECT_EQ(kUpdate, fb.locks[1].reason);
}

// An application answering stride 0 has rows of the rectangle's width.
TEST(PixelFormatTranslatorTest, AStrideOfZeroMeansRowsOfTheRectanglesWidth) {
  ArrayFrameBuffer fb(12, 6, PixelFormat::rgb888(), 0);
  fb.connectionFormat = PixelFormat::rgb565();
  fb.answerStrideZero = true;
  PixelFormatTranslator translator(&fb, fb.format);
  // The rectangle spans the frame's full width of 12, so rows of the rectangle's width are also
  // the frame's rows.
  const Rect r(0, 1, 12, 5);
  const std::vector<uint8_t> pixels = randomPixels(PixelFormat::rgb565(), int(r.area()), 4);
  translator.imageRectLocked(r, pixels.data(), kUpdate);
  expectDrawn(fb, r, PixelFormat::rgb565(), nullptr, pixels, "stride 0");
}

TEST(PixelFormatTranslatorTest, ScratchBufferGrowsOnlyWhenNeeded) {
  ArrayFrameBuffer fb(10, 10);
  fb.connectionFormat = PixelFormat::rgb565();
  PixelFormatTranslator translator(&fb, fb.format);
  // Nothing to convert before any scratch buffer exists: nothing is locked.
  EXPECT_EQ(nullptr, translator.translate(0, 5, nullptr));
  // Rect(2, 2, 2, 6) has zero width, so nothing is locked.
  translator.imageRectLocked(Rect(2, 2, 2, 6), nullptr, kUpdate);
  EXPECT_TRUE(fb.locks.empty());

  // A fill first: a scratch buffer of one pixel.
  const uint8_t pixel[2] = {0x1f, 0x00};
  // The formats differ (rgb565 into the frame's format), so even one pixel comes back in scratch
  // space and not at the caller's address.
  const void* one = translator.translate(1, 1, pixel);
  ASSERT_NE(nullptr, one);
  EXPECT_NE(static_cast<const void*>(pixel), one);
  const std::vector<uint8_t> pixels = randomPixels(PixelFormat::rgb565(), 64, 8);
  // An 8 by 8 block of 64 pixels grows the buffer. The 3 by 5 block (15 pixels), and the empty
  // block once a buffer exists, reuse it.
  const void* big = translator.translate(8, 8, pixels.data());
  EXPECT_EQ(big, translator.translate(3, 5, pixels.data())) << "smaller block, same buffer";
  EXPECT_EQ(big, translator.translate(0, 0, pixels.data()));
}

// JPEG rows arrive in a 24-bit format of their own, between rectangles of
// the connection's format; both must land right as the tables switch.
TEST(PixelFormatTranslatorTest, RowsWithTheirOwnFormatAlternateWithTheConnections) {
  // The red, green and blue shifts of 0, 8 and 16 in a little-endian 24-bit pixel put red in the
  // first byte, then green, then blue.
  const PixelFormat jpegRows(24, 24, false, true, 255, 255, 255, 0, 8, 16);
  ArrayFrameBuffer fb(16, 8);
  // A big-endian 16-bit connection format differs from the JPEG rows in both pixel size and byte
  // order at every switch.
  fb.connectionFormat = PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0);
  PixelFormatTranslator translator(&fb, fb.format);
  // Three rounds with new seeds, alternating the two formats, so tables left over from the other
  // format would show as wrong pixels. Rectangles a and b do not overlap.
  for (int round = 0; round < 3; round++) {
    const Rect a(0, 0, 7, 4), b(7, 4, 16, 8);
    const std::vector<uint8_t> rows = randomPixels(jpegRows, int(a.area()), round);
    const std::vector<uint8_t> pixels = randomPixels(fb.connectionFormat, int(b.area()), round);
    fb.snapshot();
    translator.imageRectLocked(a, rows.data(), &jpegRows, kUpdate);
    expectDrawn(fb, a, jpegRows, nullptr, rows, "JPEG rows");
    fb.snapshot();
    translator.imageRectLocked(b, pixels.data(), kUpdate);
    expectDrawn(fb, b, fb.connectionFormat, nullptr, pixels, "connection format");
  }
  // RGB bytes in, the application's BGRA out.
  const uint8_t red[3] = {0xff, 0x00, 0x00};
  translator.imageRectLocked(Rect(0, 0, 1, 1), red, &jpegRows, kUpdate);
  // The application's BGRA order puts the red byte last of the three compared.
  const uint8_t expected[3] = {0x00, 0x00, 0xff};
  EXPECT_EQ(0, memcmp(expected, fb.at(0, 0), 3));
}

TEST(PixelFormatTranslatorTest, ColourMapSourcesFollowMapChanges) {
  rfb::ManagedColourMap map;
  map.resize(4);
  map.setColour(2, Colour(255, 0, 0));
  ArrayFrameBuffer fb(4, 4);
  fb.connectionFormat = PixelFormat::colourMap8();
  fb.colourMap = &map;
  PixelFormatTranslator translator(&fb, fb.format);
  const uint8_t index = 2;
  translator.fillRectLocked(Rect(0, 0, 1, 1), &index, kUpdate);
  // Byte 2 of the application's pixel is red; index 2 maps to pure red.
  EXPECT_EQ(0xff, fb.at(0, 0)[2]);

  map.setColour(2, Colour(0, 0, 255));
  // The map is told of the change before the next fill; the fill must then show the new blue
  // entry.
  translator.colourMapChanged();
  translator.fillRectLocked(Rect(0, 0, 1, 1), &index, kUpdate);
  EXPECT_EQ(0x00, fb.at(0, 0)[2]);
  EXPECT_EQ(0xff, fb.at(0, 0)[0]);
}

TEST(PixelFormatTranslatorTest, InvalidSourceFormatsAreRefusedBeforeLocking) {
  ArrayFrameBuffer fb(4, 4);
  // Red with a maximum of 255 needs 8 bits, and a shift of 30 would place them in bits 30 to 37,
  // beyond a 32-bit pixel.
  fb.connectionFormat = PixelFormat(32, 24, false, true, 255, 255, 255, 30, 8, 0);
  PixelFormatTranslator translator(&fb, fb.format);
  const uint8_t pixels[64] = {};
  EXPECT_THROW(translator.imageRectLocked(Rect(0, 0, 2, 2), pixels, kUpdate), plat::Exception);
  EXPECT_THROW(translator.fillRectLocked(Rect(0, 0, 2, 2), pixels, kUpdate), plat::Exception);
  // Both throws happen before any lock is taken.
  EXPECT_TRUE(fb.locks.empty());
}

// The frame buffer's format is read at every call; the translation follows
// it rather than writing pixels of the size it was built for.
TEST(PixelFormatTranslatorTest, FollowsAChangedFrameBufferFormat) {
  ArrayFrameBuffer fb(8, 6);
  fb.connectionFormat = PixelFormat::rgb888();
  // The translator is built with bgr888 while the frame buffer still has its default format;
  // fb.format is set before the first draw.
  PixelFormatTranslator translator(&fb, PixelFormat::bgr888());
  const Rect r(1, 1, 7, 5);
  const std::vector<uint8_t> pixels = randomPixels(fb.connectionFormat, int(r.area()), 6);
  fb.format = PixelFormat::bgr888();
  translator.imageRectLocked(r, pixels.data(), kUpdate);
  expectDrawn(fb, r, fb.connectionFormat, nullptr, pixels, "into bgr888");
  // Same input format as before, smaller output pixels.
  fb.format = PixelFormat::rgb565();
  fb.snapshot();
  translator.imageRectLocked(r, pixels.data(), kUpdate);
  expectDrawn(fb, r, fb.connectionFormat, nullptr, pixels, "into rgb565");
  fb.format = PixelFormat::bigEndianRGBA32();
  fb.snapshot();
  translator.imageRectLocked(r, pixels.data(), kUpdate);
  expectDrawn(fb, r, fb.connectionFormat, nullptr, pixels, "into big-endian rgba");
}

// The connection's format is read at every call too: it may come to equal
// the frame buffer's (drawn as it is) and differ again.
TEST(PixelFormatTranslatorTest, FollowsAConnectionFormatComingToEqualTheFrameBuffers) {
  ArrayFrameBuffer fb(8, 6);
  PixelFormatTranslator translator(&fb, fb.format);
  const Rect r(1, 1, 7, 5);
  // The sequence goes from unequal to equal to unequal, and then from rgb565 back to equal, to
  // show the translator follows each change.
  const PixelFormat formats[] = {PixelFormat::rgb888(), fb.format, PixelFormat::rgb888(),
                                 PixelFormat::rgb565(), fb.format};
  int round = 0;
  for (const PixelFormat& format : formats) {
    SCOPED_TRACE(round);
    fb.connectionFormat = format;
    const std::vector<uint8_t> pixels = randomPixels(format, int(r.area()), round++);
    fb.snapshot();
    translator.imageRectLocked(r, pixels.data(), kUpdate);
    expectDrawn(fb, r, format, nullptr, pixels, "from the connection's format");
  }
}

// These calls take the target buffer as an argument. The 1 by 1 host frame buffer only supplies
// the rgb565 connection format and must never be locked.
TEST(PixelFormatTranslatorTest, UnlockedFormsDrawIntoAGivenBuffer) {
  ArrayFrameBuffer host(1, 1);
  host.connectionFormat = PixelFormat::rgb565();
  PixelFormatTranslator translator(&host, PixelFormat::rgb888());
  rfb::ManagedPixelBuffer pb(PixelFormat::rgb888(), 6, 4);
  const uint8_t white[2] = {0xff, 0xff};
  translator.fillRect(pb.getRect(), white, &pb);
  const uint8_t blue[8] = {0x1f, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x1f, 0x00};
  // Rect(4, 3, 8, 4) reaches x = 8 in a buffer 6 wide, so only x = 4 and x = 5 take the blue
  // pixels.
  translator.imageRect(Rect(4, 3, 8, 4), blue, &pb);  // clipped to the buffer
  EXPECT_EQ(0x00ffffffu, pb.getPixel(plat::Point(3, 3)));
  EXPECT_EQ(0x000000ffu, pb.getPixel(plat::Point(4, 3)));
  EXPECT_EQ(0x000000ffu, pb.getPixel(plat::Point(5, 3)));
  const uint8_t rows[3] = {0x00, 0xff, 0x00};
  const PixelFormat jpegRows(24, 24, false, true, 255, 255, 255, 0, 8, 16);
  translator.imageRect(Rect(0, 0, 1, 1), rows, &jpegRows, &pb);
  // The row's green byte becomes rgb888 pixel value 0x0000ff00 in the buffer.
  EXPECT_EQ(0x0000ff00u, pb.getPixel(plat::Point(0, 0)));
  EXPECT_TRUE(host.locks.empty());
}

}  // namespace

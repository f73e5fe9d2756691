// The connection's drawing into the application's frame buffer: the
// bounds check (also of a copy's source), pixel counts, the mapping into
// the display area, translated fills and images, copies in every
// direction over the locked bounding box, refused locks, and the clear,
// keep and restore steps of a resize.
#include "viewersdk/updates/FrameDrawer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/Exceptions.h"
#include "support/pixels/PixelReference.h"
#include "support/viewersdk/ArrayFrameBuffer.h"

namespace {

using plat::Point;
using plat::Rect;
using qovviewersdk::FrameDrawer;
using qovviewersdk::PixelFormatTranslator;
using rfb::PixelFormat;

// Gives the drawer a 16x10 desktop and a display area a test can move, and adds up every pixel
// count it reports.
class FakeHost : public FrameDrawer::Host {
 public:
  int desktopWidth() const override { return width; }
  int desktopHeight() const override { return height; }
  const Rect& displayArea() const override { return display; }
  void pixelsDrawn(uint64_t pixels) override { drawn += pixels; }

  int width = 16;
  int height = 10;
  Rect display = Rect(0, 0, 16, 10);
  // Sum of all pixelsDrawn reports, compared against rectangle areas.
  uint64_t drawn = 0;
};

// A 16x10 desktop drawn into a frame buffer of the same size whose format
// (rgb888) differs from the connection's (bgr888 in 32 bits).
struct Rig {
  explicit Rig(const PixelFormat& connection = PixelFormat::littleEndianBGRA32())
      : fb(16, 10, PixelFormat::rgb888()),
        translator(&fb, fb.format),
        drawer(&fb, &translator, &host) {
    // The connection format is stored before the snapshot, and no drawing happens before it.
    fb.connectionFormat = connection;
    fb.snapshot();
  }
  // The frame buffer's value for pixel bytes `p` of the connection format.
  uint32_t expected(const uint8_t* p) const {
    // Converts connection-format bytes to a colour and back into the frame buffer's format, giving
    // the value a correct translation must store.
    const uint32_t v = pixref::readPixel(fb.connectionFormat, p);
    return pixref::pixelOf(fb.format, nullptr, pixref::colourOf(fb.connectionFormat, nullptr, v));
  }
  uint32_t at(int x, int y) { return pixref::readPixel(fb.format, fb.at(x, y)); }

  ArrayFrameBuffer fb;
  FakeHost host;
  PixelFormatTranslator translator;
  FrameDrawer drawer;
};

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  // Byte i is seed + 13 * i modulo 256, so seed 5 gives 5, 18, 31 and so on.
  for (size_t i = 0; i < bytes; i++) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

TEST(FrameDrawerDrawingTest, RectanglesOutsideTheDesktopAreProtocolErrors) {
  struct Case {
    Rect r;
    bool accepted;
  };
  const Case cases[] = {
      {Rect(0, 0, 16, 10), true},  // right edge = width, bottom = height
      {Rect(15, 9, 16, 10), true}, {Rect(0, 0, 17, 10), false},  // one more column
      {Rect(0, 0, 16, 11), false},                               // one more row
      {Rect(-1, 0, 4, 4), false},  {Rect(0, -1, 4, 4), false},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string name = plat::RectText(c.r).text;
    // Four bytes per pixel and one pixel more than the area.
    std::vector<uint8_t> pixels(size_t(c.r.area()) * 4 + 4);
    bool threw = false;
    try {
      rig.drawer.imageRect(c.r, pixels.data());
    } catch (const rfb::ProtocolError& e) {
      threw = true;
      EXPECT_NE(std::string(e.what()).find("bad rectangle: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("exceeds 16x10"), std::string::npos) << e.what();
    }
    EXPECT_EQ(!c.accepted, threw) << name;
    // An accepted rectangle is locked once; a refused one is rejected before any lock.
    EXPECT_EQ(c.accepted ? 1u : 0u, rig.fb.locks.size()) << name;
    // The same check for fills.
    EXPECT_EQ(!c.accepted, [&] {
      try {
        rig.drawer.fillRect(c.r, 0x01020304);
      } catch (const rfb::ProtocolError&) {
        return true;
      }
      return false;
    }()) << name;
  }
}

TEST(FrameDrawerDrawingTest, FillsAndImagesAreTranslatedIntoTheFrameBuffer) {
  Rig rig;
  // The image is 7x5 at (2, 1); the fill is the 6x3 block in the bottom-right corner.
  const Rect image(2, 1, 9, 6);
  const std::vector<uint8_t> pixels = pattern(size_t(image.area()) * 4, 5);
  rig.drawer.imageRect(image, pixels.data());
  const Rect fill(10, 7, 16, 10);
  const uint8_t fillBytes[4] = {0x11, 0x80, 0xF0, 0};
  // 0x00F08011 read little-endian is the bytes 11 80 F0 00, the same as fillBytes, so both checks
  // use one expected value.
  rig.drawer.fillRect(fill, 0x00F08011);  // the bytes read little-endian

  int wrong = 0;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++)
      if (rig.at(image.tl.x + x, image.tl.y + y) !=
          rig.expected(&pixels[(size_t(y) * image.width() + x) * 4]))
        wrong++;
  for (int y = fill.tl.y; y < fill.br.y; y++)
    for (int x = fill.tl.x; x < fill.br.x; x++)
      if (rig.at(x, y) != rig.expected(fillBytes)) wrong++;
  EXPECT_EQ(0, wrong);
  EXPECT_TRUE(rig.fb.untouchedOutside(image.unionBoundary(fill)));
  // 35 image pixels plus 18 fill pixels, 53 in all.
  EXPECT_EQ(uint64_t(image.area() + fill.area()), rig.host.drawn);
  ASSERT_EQ(2u, rig.fb.locks.size());
  // Locks are recorded in drawing order, the image first, with the update reason.
  EXPECT_EQ(image, rig.fb.locks[0].r);
  EXPECT_EQ(QovViewerLockRectangleReasonUpdate, rig.fb.locks[0].reason);
  EXPECT_EQ(2u, rig.fb.unlocks.size());
}

TEST(FrameDrawerDrawingTest, TheDisplayAreaMovesAndClipsWhatIsDrawn) {
  // The display area starts at (3, 2) and is 10x6: a desktop rectangle at
  // (8, 3) of 6x4 lands at (11, 5) and loses its right column and last row.
  for (int stride : {0, 9}) {
    Rig rig;
    rig.host.display = Rect(3, 2, 13, 8);
    const Rect r(8, 3, 14, 7);
    // Stride 0 means rows are packed at the rectangle's width; 9 means each source row is 9 pixels
    // long.
    const int rowPixels = stride ? stride : r.width();
    const std::vector<uint8_t> pixels = pattern(size_t(rowPixels) * r.height() * 4, 9);
    if (stride)
      rig.drawer.imageRect(r, pixels.data(), stride);
    else
      rig.drawer.imageRect(r, pixels.data());
    // The 6x4 rectangle maps to (11, 5)-(17, 9); the display area ends at x 13 and y 8, so two
    // columns and three rows are drawn.
    const Rect drawn(11, 5, 13, 8);
    ASSERT_EQ(1u, rig.fb.locks.size());
    EXPECT_EQ(drawn, rig.fb.locks[0].r);
    int wrong = 0;
    for (int y = drawn.tl.y; y < drawn.br.y; y++)
      for (int x = drawn.tl.x; x < drawn.br.x; x++) {
        // The source's top-left lands at (11, 5), so these are offsets into the source image.
        const int sx = x - 11, sy = y - 5;
        if (rig.at(x, y) != rig.expected(&pixels[(size_t(sy) * rowPixels + sx) * 4])) wrong++;
      }
    EXPECT_EQ(0, wrong) << "stride " << stride;
    EXPECT_TRUE(rig.fb.untouchedOutside(drawn));
    // All 24 pixels the server sent are counted, though only 6 are drawn.
    EXPECT_EQ(uint64_t(r.area()), rig.host.drawn) << "the server's pixels are counted";
  }
}

TEST(FrameDrawerDrawingTest, ImagesInTheirOwnFormatAndWithASourceStride) {
  Rig rig;
  const PixelFormat& own = PixelFormat::bigEndianRGBA32();
  const Rect r(1, 1, 5, 4);
  const std::vector<uint8_t> pixels = pattern(size_t(r.area()) * 4, 3);
  rig.drawer.imageRect(r, pixels.data(), &own);
  int wrong = 0;
  for (int y = 0; y < r.height(); y++)
    for (int x = 0; x < r.width(); x++) {
      const uint8_t* p = &pixels[(size_t(y) * r.width() + x) * 4];
      // The expected value starts from the image's own big-endian format, not the connection's.
      const uint32_t want = pixref::pixelOf(
          rig.fb.format, nullptr, pixref::colourOf(own, nullptr, pixref::readPixel(own, p)));
      if (rig.at(r.tl.x + x, r.tl.y + y) != want) wrong++;
    }
  EXPECT_EQ(0, wrong);

  // Rows 7 pixels apart, of which 4 are drawn.
  const Rect s(8, 2, 12, 5);
  // The 4x3 rectangle at (8, 2) reads from rows 7 pixels apart, 84 bytes in all.
  const std::vector<uint8_t> wide = pattern(size_t(7) * s.height() * 4, 40);
  rig.drawer.imageRect(s, wide.data(), 7);
  wrong = 0;
  for (int y = 0; y < s.height(); y++)
    for (int x = 0; x < s.width(); x++)
      if (rig.at(s.tl.x + x, s.tl.y + y) != rig.expected(&wide[(size_t(y) * 7 + x) * 4])) wrong++;
  EXPECT_EQ(0, wrong);
  // Stride 3 is narrower than the rectangle's width of 4.
  EXPECT_THROW(rig.drawer.imageRect(s, wide.data(), 3), plat::Exception)
      << "a stride narrower than the rectangle";
}

TEST(FrameDrawerDrawingTest, CopiesInEveryDirectionOverTheLockedBoundingBox) {
  for (int dx = -1; dx <= 1; dx++) {
    for (int dy = -1; dy <= 1; dy++) {
      if (!dx && !dy) continue;
      // Overlapping copies: the source is 2 pixels away in each direction
      // asked for.
      Rig rig(PixelFormat::rgb888());
      const Rect dest(5, 3, 11, 7);
      // dest is 6x4 at (5, 3); for dx 1 and dy -1 the source starts at (7, 1), so the locked box
      // is (5, 1)-(13, 7).
      const Point src(dest.tl.x + 2 * dx, dest.tl.y + 2 * dy);
      // Source and destination overlap, so each destination pixel must equal its source's value
      // from before the copy; that holds only if the copy never reads a pixel it has already
      // overwritten.
      std::vector<uint32_t> before(16 * 10);
      for (int y = 0; y < 10; y++)
        for (int x = 0; x < 16; x++) before[y * 16 + x] = rig.at(x, y);
      rig.drawer.copyRect(dest, src.x, src.y);

      const Rect box =
          dest.unionBoundary(Rect::fromXYWH(src.x, src.y, dest.width(), dest.height()));
      const std::string name = "dx " + std::to_string(dx) + " dy " + std::to_string(dy);
      ASSERT_EQ(1u, rig.fb.locks.size()) << name;
      EXPECT_EQ(box, rig.fb.locks[0].r) << name;
      int wrong = 0;
      for (int y = 0; y < 10; y++)
        for (int x = 0; x < 16; x++) {
          const bool inDest = dest.contains(Point(x, y));
          const uint32_t want =
              inDest ? before[(y + 2 * dy) * 16 + (x + 2 * dx)] : before[y * 16 + x];
          if (rig.at(x, y) != want) wrong++;
        }
      EXPECT_EQ(0, wrong) << name;
      // The lock covers the whole box, yet only the destination may change.
      EXPECT_TRUE(rig.fb.untouchedOutside(dest)) << name;
    }
  }
}

TEST(FrameDrawerDrawingTest, ACopyWhoseSourceLeavesTheDesktopIsAProtocolError) {
  struct Case {
    int srcX, srcY;
  };
  // With a 6x4 destination on a 16x10 desktop the source x may reach 10 and y 6; each case passes
  // one edge or is negative.
  const Case cases[] = {{11, 0}, {0, 7}, {-1, 0}, {0, -1}, {65535, 65535}};
  for (const Case& c : cases) {
    Rig rig;
    EXPECT_THROW(rig.drawer.copyRect(Rect(0, 0, 6, 4), c.srcX, c.srcY), rfb::ProtocolError)
        << c.srcX << "," << c.srcY;
    // A refused source is caught before any lock is taken.
    EXPECT_TRUE(rig.fb.locks.empty());
  }
  Rig rig;
  // 10 + 6 = 16 and 6 + 4 = 10: the source's far edges equal the desktop's.
  rig.drawer.copyRect(Rect(0, 0, 6, 4), 10, 6);  // source ends exactly at the edge
  EXPECT_EQ(1u, rig.fb.locks.size());
}

TEST(FrameDrawerDrawingTest, LendsTheFramesMemoryOnlyForWholeRectanglesInItsFormat) {
  // The memory of a mapped rectangle is lent (locked, and counted when
  // written) only when it shows whole and in the frame buffer's format;
  // otherwise nothing happens and the caller draws through imageRect.
  struct Case {
    const char* what;
    Rect display;
    PixelFormat pf;
    bool refuse;
    bool written;
    bool lent;
  } cases[] = {
      {"inside the display area", Rect(0, 0, 16, 10), PixelFormat::rgb888(), false, true, true},
      {"moved with the display area", Rect(3, 2, 16, 10), PixelFormat::rgb888(), false, true,
       true},
      {"nothing written after all", Rect(0, 0, 16, 10), PixelFormat::rgb888(), false, false, true},
      {"clipped by the display area", Rect(3, 2, 9, 8), PixelFormat::rgb888(), false, true, false},
      {"another format", Rect(0, 0, 16, 10), PixelFormat::bgr888(), false, true, false},
      {"a refused lock", Rect(0, 0, 16, 10), PixelFormat::rgb888(), true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.host.display = c.display;
    rig.fb.refuseLocks = c.refuse;
    ASSERT_TRUE(*rig.drawer.directFormat(Rect(0, 0, 1, 1)) == rig.fb.format);
    const Rect r(2, 3, 8, 4);
    // r is 6x1 at (2, 3); with the display at (3, 2) it maps to (5, 5)-(11, 6), which passes the
    // right edge of the 6x6 display area (3, 2)-(9, 8), so that case is not lent.
    const Rect mapped = r.translate(c.display.tl);
    int stride = 0;
    uint8_t* memory = rig.drawer.lockDirect(r, c.pf, &stride);
    EXPECT_EQ(memory != nullptr, c.lent);
    if (memory) {
      EXPECT_EQ(memory, rig.fb.at(mapped.tl.x, mapped.tl.y));
      // The lent memory uses the frame buffer's own row length.
      EXPECT_EQ(stride, rig.fb.strideBytes());
      ASSERT_EQ(1u, rig.fb.locks.size());
      EXPECT_EQ(mapped, rig.fb.locks[0].r);
      rig.drawer.unlockDirect(r, memory, c.written);
      ASSERT_EQ(1u, rig.fb.unlocks.size());
      EXPECT_EQ(mapped, rig.fb.unlocks[0].r);
    } else {
      EXPECT_TRUE(rig.fb.unlocks.empty());
    }
    // The six pixels are counted only when the memory was lent and unlockDirect was told it was
    // written.
    EXPECT_EQ(rig.host.drawn, c.lent && c.written ? uint64_t(r.area()) : 0u);
  }
  // Outside the desktop: the protocol error imageRect gives.
  Rig rig;
  int stride = 0;
  // (10, 0)-(17, 1) ends one column past the 16-pixel desktop.
  EXPECT_THROW(rig.drawer.lockDirect(Rect(10, 0, 17, 1), rig.fb.format, &stride),
               rfb::ProtocolError);
}

TEST(FrameDrawerDrawingTest, ARefusedLockDrawsNothingAndIsNotUnlocked) {
  Rig rig;
  rig.fb.refuseLocks = true;
  const std::vector<uint8_t> pixels = pattern(64 * 4, 1);
  rig.drawer.imageRect(Rect(0, 0, 8, 8), pixels.data());
  rig.drawer.fillRect(Rect(0, 0, 8, 8), 0x123456);
  rig.drawer.copyRect(Rect(0, 0, 4, 4), 4, 4);
  rig.drawer.clearDisplay();
  EXPECT_TRUE(rig.drawer.keep(Point(0, 0), 4, 4).empty());
  // Each of the five calls asks for one lock and each is refused; keep then returns an empty
  // picture.
  EXPECT_EQ(5, rig.fb.refused);
  EXPECT_TRUE(rig.fb.unlocks.empty());
  EXPECT_TRUE(rig.fb.untouchedOutside(Rect()));
}

TEST(FrameDrawerDrawingTest, ResizeStepsKeepThePictureAndClearTheRestToBlack) {
  // 16x10 picture; the desktop shrinks to 12x6, then grows back.
  Rig rig(PixelFormat::rgb888());
  std::vector<uint32_t> before(16 * 10);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 16; x++) before[y * 16 + x] = rig.at(x, y);

  // Keeps the 12x6 top-left block before the display shrinks to it.
  FrameDrawer::Picture kept = rig.drawer.keep(Point(0, 0), 12, 6);
  ASSERT_FALSE(kept.empty());
  rig.host.display = Rect(0, 0, 12, 6);
  rig.drawer.clearDisplay();
  rig.drawer.restore(kept, Point(0, 0));
  // The second keep holds only the 12x6 block again, so growing back to 16x10 leaves the rest of
  // the cleared area black.
  kept = rig.drawer.keep(Point(0, 0), 12, 6);
  rig.host.display = Rect(0, 0, 16, 10);
  rig.drawer.clearDisplay();
  rig.drawer.restore(kept, Point(0, 0));

  int wrong = 0;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 16; x++) {
      // rgb888 has no alpha, so cleared pixels read 0.
      const uint32_t want = (x < 12 && y < 6) ? before[y * 16 + x] : 0;
      if (rig.at(x, y) != want) wrong++;
    }
  EXPECT_EQ(0, wrong);
  for (const ArrayFrameBuffer::Call& call : rig.fb.locks)
    EXPECT_EQ(QovViewerLockRectangleReasonResize, call.reason);
  EXPECT_TRUE(rig.fb.untouchedOutside(Rect(0, 0, 16, 10)));
}

TEST(FrameDrawerDrawingTest, ClearingFillsOpaqueBlackWhereTheFormatHasAlpha) {
  Rig rig;
  // With an alpha channel of 255 at shift 24, clearing must write 0xFF000000.
  rig.fb.format.alphaMax = 255;
  rig.fb.format.alphaShift = 24;
  rig.drawer.clearDisplay();
  EXPECT_EQ(0xFF000000u, rig.at(0, 0));
  EXPECT_EQ(0xFF000000u, rig.at(15, 9));
}

TEST(FrameDrawerDrawingTest, APictureTooLargeToKeepIsAClearErrorNotAnAllocation) {
  Rig rig;
  // 65535 x 65535 pixels of 4 bytes: far past what a buffer may hold.
  EXPECT_THROW(rig.drawer.keep(Point(0, 0), 65535, 65535), plat::Exception);
  EXPECT_TRUE(rig.fb.locks.empty());
  // A zero width gives an empty picture rather than an error.
  EXPECT_TRUE(rig.drawer.keep(Point(0, 0), 0, 5).empty());
}

}  // namespace

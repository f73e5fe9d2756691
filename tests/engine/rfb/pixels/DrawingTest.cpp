// Each drawing operation against a per-pixel reference, over a table of
// pixel formats covering every size and both byte orders. Buffers have a
// non-zero origin and rows wider than their width, so that clipping,
// stride and gap handling all show.
#include "rfb/pixels/Drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/SimdLevel.h"

namespace {

using plat::Point;
using plat::Rect;
using rfb::ColourWithAlpha;
using rfb::PixelFormat;

// A buffer over test-owned memory at an arbitrary origin, with `gap` spare
// pixels after each row and a guard band around it all.
class TestBuffer : public rfb::FullFramePixelBuffer {
 public:
  static constexpr int kGuard = 16;

  TestBuffer(const PixelFormat& pf_, const Rect& r, int gap, uint32_t seed,
             rfb::ColourMap* map = nullptr)
      : rfb::FullFramePixelBuffer(pf_, r, map) {
    stride = r.width() + gap;
    memory_.resize(static_cast<size_t>(stride) * r.height() * bytesPerPixel() + 2 * kGuard);
    std::mt19937 random(seed);
    for (uint8_t& b : memory_) b = static_cast<uint8_t>(random());
    data = memory_.data() + kGuard;
  }

  // Every byte, guards included: what the reference compares.
  const std::vector<uint8_t>& memory() const { return memory_; }
  std::vector<uint8_t>& memory() { return memory_; }
  // Byte offset in memory() of pixel p.
  size_t offsetOf(const Point& p) const {
    return kGuard + (static_cast<size_t>(p.y - origin.y) * stride + (p.x - origin.x)) *
                        static_cast<size_t>(bytesPerPixel());
  }

 private:
  std::vector<uint8_t> memory_;
};

struct FormatCase {
  const char* name;
  PixelFormat pf;
};

// Every size in both byte orders, with and without alpha, and a colour map.
std::vector<FormatCase> formats() {
  return {
      {"bgr233", PixelFormat()},
      {"rgb222", PixelFormat::rgb222()},
      {"map8", PixelFormat::colourMap8()},
      {"rgb565le", PixelFormat::rgb565()},
      {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
      {"argb4444be", PixelFormat(16, 16, true, true, 15, 15, 15, 8, 4, 0, 12, 15)},
      {"rgb888x24le", PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0)},
      {"rgb888x24be", PixelFormat(24, 24, true, true, 255, 255, 255, 16, 8, 0)},
      {"rgb888le", PixelFormat::rgb888()},
      {"rgb888be", PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)},
      {"bgra32le", PixelFormat::littleEndianBGRA32()},
      {"rgba32be", PixelFormat::bigEndianRGBA32()},
  };
}

// ---- the reference: pixel memory read and written byte by byte ----

uint32_t refLoad(const uint8_t* p, const PixelFormat& pf) {
  const int n = pf.bpp / 8;
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v |= uint32_t(p[i]) << (8 * i);
  if (pf.bigEndian && (n == 2 || n == 4)) {
    uint32_t swapped = 0;
    for (int i = 0; i < n; i++) swapped |= ((v >> (8 * i)) & 0xff) << (8 * (n - 1 - i));
    v = swapped;
  }
  return v;
}

void refStore(uint8_t* p, const PixelFormat& pf, uint32_t v) {
  const int n = pf.bpp / 8;
  for (int i = 0; i < n; i++) {
    const int byte = pf.bigEndian && (n == 2 || n == 4) ? n - 1 - i : i;
    p[i] = static_cast<uint8_t>(v >> (8 * byte));
  }
}

int refTo8(uint32_t v, uint32_t max) {
  if (max == 0) return 0;
  return static_cast<int>((v * 255 + max / 2) / max);
}

ColourWithAlpha refColour(uint32_t pixel, const PixelFormat& pf, const rfb::ColourMap* map) {
  if (!pf.trueColour) {
    rfb::Colour c;
    map->lookup(static_cast<int>(pixel), &c);
    return ColourWithAlpha(c.r, c.g, c.b, 255);
  }
  return ColourWithAlpha(
      refTo8((pixel >> pf.redShift) & pf.redMax, pf.redMax),
      refTo8((pixel >> pf.greenShift) & pf.greenMax, pf.greenMax),
      refTo8((pixel >> pf.blueShift) & pf.blueMax, pf.blueMax),
      pf.alphaMax ? refTo8((pixel >> pf.alphaShift) & pf.alphaMax, pf.alphaMax) : 255);
}

uint32_t refPixel(ColourWithAlpha c, const PixelFormat& pf, const rfb::ColourMap* map) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  c = ColourWithAlpha(clamp(c.r), clamp(c.g), clamp(c.b), clamp(c.a));
  if (!pf.trueColour) {
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < map->size(); i++) {
      rfb::Colour e;
      map->lookup(i, &e);
      const int d =
          (e.r - c.r) * (e.r - c.r) + (e.g - c.g) * (e.g - c.g) + (e.b - c.b) * (e.b - c.b);
      if (d < bestDistance) best = i, bestDistance = d;
    }
    return static_cast<uint32_t>(best);
  }
  auto scale = [](int v, uint32_t max) { return (max * uint32_t(v) + 127) / 255; };
  return scale(c.r, pf.redMax) << pf.redShift | scale(c.g, pf.greenMax) << pf.greenShift |
         scale(c.b, pf.blueMax) << pf.blueShift |
         (pf.alphaMax ? scale(c.a, pf.alphaMax) << pf.alphaShift : 0);
}

// A map of 256 distinct colours, for the colour-map formats.
class TestMap : public rfb::ManagedColourMap {
 public:
  TestMap() {
    resize(256);
    for (int i = 0; i < 256; i++) setColour(i, rfb::Colour((i * 37) & 255, (i * 91) & 255, i));
  }
};

// Rectangles around a buffer at (10, 20)-(22, 29): inside, over each edge,
// over a corner, outside, empty, the whole of it and more, and single rows.
const Rect kBufferRect(10, 20, 22, 29);
const Rect kRects[] = {
    Rect(12, 22, 17, 26),  // inside
    Rect(5, 22, 14, 25),   // over the left edge
    Rect(18, 21, 30, 24),  // over the right edge
    Rect(11, 15, 15, 23),  // over the top edge
    Rect(13, 27, 20, 40),  // over the bottom edge
    Rect(2, 12, 12, 22),   // over the top-left corner
    Rect(0, 0, 40, 40),    // over every edge
    Rect(30, 20, 35, 25),  // outside
    Rect(12, 22, 12, 26),  // empty
    kBufferRect,
    // Single rows, as a decoder draws the pieces that arrive.
    Rect(12, 23, 17, 24),  // part of a row
    Rect(5, 25, 14, 26),   // part of a row, over the left edge
    Rect(15, 26, 22, 27),  // the end of a row
    Rect(18, 27, 30, 28),  // over the right edge
    Rect(10, 28, 22, 29),  // a whole row, the last
};

std::string describe(const FormatCase& f, const Rect& r) {
  return std::string(f.name) + " " + plat::RectText(r).text;
}

TEST(DrawingTest, FillRectStoresTheValueInEveryClippedPixel) {
  // Mixed bytes; equal low bytes (a byte fill for 8 and 16 bits only); all equal.
  const uint32_t values[] = {0x8c4d2e1f, 0x12343434, 0xffffffff};
  for (const FormatCase& f : formats()) {
    for (const Rect& r : kRects) {
      for (const uint32_t value : values) {
        TestBuffer pb(f.pf, kBufferRect, 3, 1);
        std::vector<uint8_t> expected = pb.memory();
        const Rect area = r.intersect(kBufferRect);
        for (int y = area.tl.y; y < area.br.y; y++)
          for (int x = area.tl.x; x < area.br.x; x++)
            for (int i = 0; i < f.pf.bpp / 8; i++)  // as given: low byte first
              expected[pb.offsetOf(Point(x, y)) + i] = static_cast<uint8_t>(value >> (8 * i));
        rfb::fillRect(pb, r, value);
        ASSERT_EQ(expected, pb.memory()) << describe(f, r) << " value " << std::hex << value;
      }
    }
  }
}

TEST(DrawingTest, FillRectOverContiguousRowsAndOddSizes) {
  rfb::ManagedPixelBuffer pb(PixelFormat::rgb888(), 7, 5);
  rfb::fillRect(pb, pb.getRect(), 0x01020304);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) ASSERT_EQ(0x01020304u, pb.getPixel(Point(x, y)));
  uint8_t byte = 0x55;
  rfb::FullFramePixelBuffer odd(PixelFormat(12, 12, false, true, 15, 15, 15, 8, 4, 0), 1, 1, &byte,
                                0);
  rfb::fillRect(odd, odd.getRect(), 0);
  EXPECT_EQ(0x55, byte);
}

TEST(DrawingTest, ImageRectCopiesTheMatchingSourcePixels) {
  for (const FormatCase& f : formats()) {
    for (const Rect& r : kRects) {
      for (int srcGap : {0, 2}) {
        TestBuffer pb(f.pf, kBufferRect, 3, 2);
        const int bytes = f.pf.bpp / 8;
        const int srcStride = r.width() + srcGap;
        std::vector<uint8_t> src(static_cast<size_t>(std::max(0, srcStride * r.height() * bytes)));
        for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<uint8_t> expected = pb.memory();
        const Rect area = r.intersect(kBufferRect);
        for (int y = area.tl.y; y < area.br.y; y++)
          for (int x = area.tl.x; x < area.br.x; x++)
            memcpy(&expected[pb.offsetOf(Point(x, y))],
                   &src[static_cast<size_t>(((y - r.tl.y) * srcStride + (x - r.tl.x)) * bytes)],
                   static_cast<size_t>(bytes));
        rfb::imageRect(pb, r, src.data(), srcGap ? srcStride : 0);
        ASSERT_EQ(expected, pb.memory()) << describe(f, r) << " source gap " << srcGap;
      }
    }
  }
}

TEST(DrawingTest, ImageRectCopiesContiguousBlocksWhole) {
  rfb::ManagedPixelBuffer pb(PixelFormat::rgb565(), 6, 4);
  std::vector<uint16_t> src(24);
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint16_t>(i * 1000);
  rfb::imageRect(pb, pb.getRect(), src.data());
  for (int i = 0; i < 24; i++) ASSERT_EQ(src[i], pb.getPixel(Point(i % 6, i / 6)));
}

TEST(DrawingTest, MaskRectWritesOnlyWhereTheMaskIsSet) {
  for (const FormatCase& f : formats()) {
    for (const Rect& r : kRects) {
      for (int bitOffset : {0, 5}) {
        TestBuffer pb(f.pf, kBufferRect, 2, 3);
        const int bytes = f.pf.bpp / 8;
        const int w = std::max(0, r.width()), h = std::max(0, r.height());
        std::vector<uint8_t> src(static_cast<size_t>(w * h * bytes));
        for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 13 + 1);
        // Rows one byte wider than needed, so the stride is given.
        const int maskStride = (w + bitOffset + 7) / 8 + 1;
        std::vector<uint8_t> mask(static_cast<size_t>(maskStride * h));
        std::mt19937 random(4);
        for (uint8_t& b : mask) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> expected = pb.memory();
        const Rect area = r.intersect(kBufferRect);
        for (int y = area.tl.y; y < area.br.y; y++) {
          for (int x = area.tl.x; x < area.br.x; x++) {
            const int bit = x - r.tl.x + bitOffset;
            if (!(mask[static_cast<size_t>((y - r.tl.y) * maskStride + bit / 8)] &
                  (0x80 >> (bit % 8))))
              continue;
            memcpy(&expected[pb.offsetOf(Point(x, y))],
                   &src[static_cast<size_t>(((y - r.tl.y) * w + (x - r.tl.x)) * bytes)],
                   static_cast<size_t>(bytes));
          }
        }
        rfb::maskRect(pb, r, src.data(), mask.data(), 0, maskStride, bitOffset);
        ASSERT_EQ(expected, pb.memory()) << describe(f, r) << " bit offset " << bitOffset;
      }
    }
  }
}

TEST(DrawingTest, MaskRectDefaultMaskStrideIsWholeBytesOfTheWidth) {
  rfb::ManagedPixelBuffer pb(PixelFormat(), 10, 2);
  rfb::fillRect(pb, pb.getRect(), 0);
  const uint8_t src[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const uint8_t mask[4] = {0x80, 0x40, 0x01, 0x80};  // (0,0), (9,0), (7,1), (8,1)
  rfb::maskRect(pb, pb.getRect(), src, mask);
  std::vector<uint32_t> got;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 10; x++) got.push_back(pb.getPixel(Point(x, y)));
  EXPECT_EQ(std::vector<uint32_t>({1, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 18, 19, 0}),
            got);
}

TEST(DrawingTest, CopyRectMovesInEveryDirectionWithoutSmearing) {
  const Point offsets[] = {Point(0, 1),  Point(0, -1),  Point(1, 0),  Point(-1, 0),
                           Point(1, 1),  Point(-1, -1), Point(1, -1), Point(-1, 1),
                           Point(3, -2), Point(-5, 4),  Point(0, 0),  Point(20, 0)};
  for (const FormatCase& f : formats()) {
    for (const Rect& r : kRects) {
      for (const Point& offset : offsets) {
        TestBuffer pb(f.pf, kBufferRect, 2, 5);
        const std::vector<uint8_t> before = pb.memory();
        std::vector<uint8_t> expected = before;
        const size_t bytes = static_cast<size_t>(f.pf.bpp / 8);
        for (int y = r.tl.y; y < r.br.y; y++) {
          for (int x = r.tl.x; x < r.br.x; x++) {
            const Point to(x, y), from(x - offset.x, y - offset.y);
            if (!kBufferRect.contains(to) || !kBufferRect.contains(from)) continue;
            memcpy(&expected[pb.offsetOf(to)], &before[pb.offsetOf(from)], bytes);
          }
        }
        rfb::copyRect(pb, r, offset);
        ASSERT_EQ(expected, pb.memory())
            << describe(f, r) << " offset " << offset.x << "," << offset.y;
      }
    }
  }
}

// ---- renderRect ----

void refOver(const ColourWithAlpha& s, ColourWithAlpha* d) {
  auto mix = [&](int sc, int dc) { return std::min(255, sc + ((255 - s.a) * dc + 127) / 255); };
  *d = ColourWithAlpha(mix(s.r, d->r), mix(s.g, d->g), mix(s.b, d->b), mix(s.a, d->a));
}

void refUnpremultiply(const ColourWithAlpha& s, ColourWithAlpha* d) {
  auto un = [&](int c) { return s.a ? std::min(255, (c * 255 + s.a / 2) / s.a) : 0; };
  *d = ColourWithAlpha(un(s.r), un(s.g), un(s.b), s.a);
}

void refCopy(const ColourWithAlpha& s, ColourWithAlpha* d) {
  *d = s;
}

struct OperatorCase {
  const char* name;
  rfb::BlendOperator op;
  rfb::BlendOperator ref;
};

TEST(RenderRectTest, EveryFormatPairAndOperatorMatchesTheReference) {
  TestMap map;
  const OperatorCase operators[] = {
      {"copy", rfb::copyOperator, refCopy},
      {"over", rfb::overOperator, refOver},
      {"unpremultiply", rfb::unpremultiplyOperator, refUnpremultiply}};
  const Rect srcRect(-3, -2, 4, 4);
  // Destination rectangles (source point (-3, -2) maps to their top-left):
  // inside, clipped at the destination's top-left and bottom-right edges.
  const Rect dstRects[] = {Rect(12, 22, 16, 25), Rect(8, 18, 15, 24), Rect(18, 25, 25, 31)};
  for (const FormatCase& sf : formats()) {
    for (const FormatCase& df : formats()) {
      for (const OperatorCase& o : operators) {
        for (const Rect& r : dstRects) {
          TestBuffer src(sf.pf, srcRect, 1, 7, &map);
          TestBuffer dst(df.pf, kBufferRect, 2, 8, &map);
          std::vector<uint8_t> expected = dst.memory();
          // over with a source without alpha is a copy.
          rfb::BlendOperator ref = o.ref == refOver && !sf.pf.alphaMax ? refCopy : o.ref;
          const Rect area = r.intersect(kBufferRect);
          for (int y = area.tl.y; y < area.br.y; y++) {
            for (int x = area.tl.x; x < area.br.x; x++) {
              const Point sp(x - r.tl.x + srcRect.tl.x, y - r.tl.y + srcRect.tl.y);
              const ColourWithAlpha s =
                  refColour(refLoad(&src.memory()[src.offsetOf(sp)], sf.pf), sf.pf, &map);
              uint8_t* d = &expected[dst.offsetOf(Point(x, y))];
              if (ref == refCopy && sf.pf == df.pf) {  // plain pixel copy
                memcpy(d, &src.memory()[src.offsetOf(sp)], static_cast<size_t>(df.pf.bpp / 8));
                continue;
              }
              ColourWithAlpha dc = refColour(refLoad(d, df.pf), df.pf, &map);
              ref(s, &dc);
              refStore(d, df.pf, refPixel(dc, df.pf, &map));
            }
          }
          rfb::renderRect(src, srcRect.tl, dst, r, o.op);
          ASSERT_EQ(expected, dst.memory())
              << sf.name << " -> " << df.name << " " << o.name << " " << plat::RectText(r).text;
        }
      }
    }
  }
}

// The same operator behind another function pointer: renderRect then takes
// the general per-pixel loop, the reference for its specialised ones.
void overThroughTheGeneralLoop(const ColourWithAlpha& s, ColourWithAlpha* d) {
  rfb::overOperator(s, d);
}

// Cursor images onto the frame buffer: 32-bit layouts of whole-byte
// channels take a loop of their own, which must give the general loop's
// bytes for every source alpha, source channel and destination channel
// (and destination alpha), whatever the bytes hold (premultiplied or not):
// the application's pair for all of them, the others for every 15th alpha;
// with the vector loop and with the portable one.
TEST(RenderRectTest, Over32BitWholeByteLayoutsEqualsTheGeneralLoopEverywhere) {
  const PixelFormat rgbaBytes(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255);
  const struct {
    const char* name;
    PixelFormat src, dst;
    int alphaStep;
  } pairs[] = {
      {"bgra onto the application's format", PixelFormat::littleEndianBGRA32(),
       PixelFormat::rgb888(), 1},
      {"rgba bytes onto bgra", rgbaBytes, PixelFormat::littleEndianBGRA32(), 15},
      {"big-endian rgba onto itself", PixelFormat::bigEndianRGBA32(),
       PixelFormat::bigEndianRGBA32(), 15},
  };
  const Rect r(0, 0, 256, 256);
  for (const auto& p : pairs) {
    for (rfb::SimdLevel level : {rfb::SimdLevel::kPortable, rfb::supportedSimdLevel()}) {
      rfb::setActiveSimdLevel(level);
      rfb::ManagedPixelBuffer src(p.src, r), special(p.dst, r), general(p.dst, r);
      int wrong = 0;
      for (int alpha = 0; alpha < 256; alpha += p.alphaStep) {
        // Source channel x against destination channel y for red (and the
        // other way round for green), every alpha against every
        // destination alpha.
        for (int y = 0; y < 256; y++) {
          for (int x = 0; x < 256; x++) {
            const Point at(x, y);
            const uint32_t a = uint32_t(alpha);
            src.setPixel(at, uint32_t(x) << p.src.redShift | uint32_t(y) << p.src.greenShift |
                                 uint32_t(255 - x) << p.src.blueShift | a << p.src.alphaShift);
            const uint32_t d = uint32_t(y) << p.dst.redShift | uint32_t(x) << p.dst.greenShift |
                               uint32_t(x ^ y) << p.dst.blueShift |
                               uint32_t((x + y) & 255) << p.dst.alphaShift;
            special.setPixel(at, d);
            general.setPixel(at, d);
          }
        }
        rfb::renderRect(src, Point(0, 0), special, r, rfb::overOperator);
        rfb::renderRect(src, Point(0, 0), general, r, overThroughTheGeneralLoop);
        int stride = 0;
        wrong += memcmp(special.getPixelsRW(r, &stride), general.getPixelsRW(r, &stride),
                        size_t(r.area()) * 4) != 0;
      }
      EXPECT_EQ(0, wrong) << p.name << " at " << rfb::simdLevelName(level)
                          << ": alphas whose pixels differ";
    }
  }
  rfb::setActiveSimdLevel(rfb::supportedSimdLevel());
}

TEST(RenderRectTest, SourceOutsideItsBufferIsNotRead) {
  rfb::ManagedPixelBuffer src(PixelFormat::littleEndianBGRA32(), 4, 4);
  rfb::fillRect(src, src.getRect(), 0xff0000ff);
  rfb::ManagedPixelBuffer dst(PixelFormat::rgb888(), 8, 8);
  rfb::fillRect(dst, dst.getRect(), 0x00123456);
  // Source point (2, 2) with an 6 x 6 destination: only 2 x 2 pixels exist.
  rfb::renderRect(src, Point(2, 2), dst, Rect(1, 1, 7, 7), rfb::overOperator);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      const bool drawn = x >= 1 && x < 3 && y >= 1 && y < 3;
      ASSERT_EQ(drawn ? 0x000000ffu : 0x00123456u, dst.getPixel(Point(x, y))) << x << "," << y;
    }
  }
}

TEST(RenderRectTest, HandComputedConversions) {
  // 5-6-5 white reads as opaque white; white written back is 31, 63, 31.
  uint16_t white565 = 0xffff;
  rfb::FullFramePixelBuffer src565(PixelFormat::rgb565(), 1, 1,
                                   reinterpret_cast<uint8_t*>(&white565), 0);
  rfb::ManagedPixelBuffer argb(PixelFormat::littleEndianBGRA32(), 1, 1);
  rfb::renderRect(src565, Point(0, 0), argb, argb.getRect(), rfb::copyOperator);
  EXPECT_EQ(0xffffffffu, argb.getPixel(Point(0, 0)));
  uint16_t out565 = 0;
  rfb::FullFramePixelBuffer dst565(PixelFormat::rgb565(), 1, 1, reinterpret_cast<uint8_t*>(&out565),
                                   0);
  rfb::renderRect(argb, Point(0, 0), dst565, dst565.getRect(), rfb::copyOperator);
  EXPECT_EQ(0xffff, out565);

  // A 24-bit big-endian pixel is still least significant byte first.
  uint8_t bytes24[3] = {0x00, 0x00, 0xff};  // red 255 at shift 16
  rfb::FullFramePixelBuffer be24(PixelFormat(24, 24, true, true, 255, 255, 255, 16, 8, 0), 1, 1,
                                 bytes24, 0);
  rfb::renderRect(be24, Point(0, 0), argb, argb.getRect(), rfb::copyOperator);
  EXPECT_EQ(0xffff0000u, argb.getPixel(Point(0, 0)));
  rfb::fillRect(argb, argb.getRect(), 0xff0000ff);  // blue
  rfb::renderRect(argb, Point(0, 0), be24, be24.getRect(), rfb::copyOperator);
  EXPECT_EQ(0xff, bytes24[0]);
  EXPECT_EQ(0x00, bytes24[2]);
}

TEST(RenderRectTest, SizesTheLoopsDoNotHandleDrawNothing) {
  uint8_t bytes[2] = {0x12, 0x34};
  const PixelFormat twelve(12, 12, false, true, 15, 15, 15, 8, 4, 0);
  rfb::FullFramePixelBuffer odd(twelve, 1, 1, bytes, 0);
  rfb::ManagedPixelBuffer argb(PixelFormat::littleEndianBGRA32(), 1, 1);
  argb.setPixel(Point(0, 0), 0x01020304);
  rfb::renderRect(odd, Point(0, 0), argb, argb.getRect(), rfb::copyOperator);
  EXPECT_EQ(0x01020304u, argb.getPixel(Point(0, 0)));
  rfb::renderRect(argb, Point(0, 0), odd, odd.getRect(), rfb::overOperator);
  EXPECT_EQ(0x12, bytes[0]);
  EXPECT_EQ(0x34, bytes[1]);
}

TEST(RenderRectTest, ChannelShiftedOutsideThePixelReadsAsZero) {
  // Such a format is refused as a connection format; drawing still must not
  // shift by more than the pixel's width.
  const PixelFormat wild(32, 24, false, true, 255, 255, 255, 40, 8, 0);
  rfb::ManagedPixelBuffer src(wild, 1, 1);
  src.setPixel(Point(0, 0), 0xffffffff);
  rfb::ManagedPixelBuffer dst(PixelFormat::rgb888(), 1, 1);
  rfb::renderRect(src, Point(0, 0), dst, dst.getRect(), rfb::copyOperator);
  EXPECT_EQ(0x0000ffffu, dst.getPixel(Point(0, 0)));
  rfb::renderRect(dst, Point(0, 0), src, src.getRect(), rfb::copyOperator);
  EXPECT_EQ(0x0000ffffu, src.getPixel(Point(0, 0)));
}

TEST(BlendOperatorTest, HandComputedResults) {
  struct Case {
    const char* name;
    rfb::BlendOperator op;
    ColourWithAlpha s, d, expected;
  } cases[] = {
      {"over opaque",
       rfb::overOperator,
       {10, 20, 30, 255},
       {200, 200, 200, 255},
       {10, 20, 30, 255}},
      {"over clear", rfb::overOperator, {0, 0, 0, 0}, {200, 100, 50, 77}, {200, 100, 50, 77}},
      {"over half",
       rfb::overOperator,
       {64, 64, 64, 128},
       {200, 200, 200, 255},
       {164, 164, 164, 255}},
      // Not premultiplied (colour above alpha): capped instead of spilling.
      {"over capped", rfb::overOperator, {250, 0, 0, 10}, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"unpremultiply",
       rfb::unpremultiplyOperator,
       {64, 32, 0, 128},
       {1, 2, 3, 4},
       {128, 64, 0, 128}},
      {"unpremultiply clear",
       rfb::unpremultiplyOperator,
       {90, 80, 70, 0},
       {1, 2, 3, 4},
       {0, 0, 0, 0}},
      {"unpremultiply capped",
       rfb::unpremultiplyOperator,
       {200, 10, 0, 100},
       {0, 0, 0, 0},
       {255, 26, 0, 100}},
      {"copy", rfb::copyOperator, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    ColourWithAlpha d = c.d;
    c.op(c.s, &d);
    EXPECT_EQ(c.expected, d) << c.name;
  }
}

TEST(BlendOperatorTest, OutOfRangeChannelsNeverSpillIntoNeighbours) {
  // A non-premultiplied server pixel: red 200 with alpha 100 unpremultiplies
  // to 510; packed unclamped it would carry into green.
  rfb::ManagedPixelBuffer src(PixelFormat::littleEndianBGRA32(), 1, 1);
  src.setPixel(Point(0, 0), 0x64c80000);  // a 100, r 200, g 0, b 0
  rfb::ManagedPixelBuffer dst(PixelFormat::rgb888(), 1, 1);
  rfb::renderRect(src, Point(0, 0), dst, dst.getRect(), rfb::unpremultiplyOperator);
  EXPECT_EQ(0x00ff0000u, dst.getPixel(Point(0, 0)));
}

}  // namespace

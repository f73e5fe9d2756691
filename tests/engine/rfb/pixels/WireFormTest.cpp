// The wire forms of pixel formats and regions: bytes to value and back, the
// alpha rule, byte-by-byte arrival, short streams and bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RegionOracle.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/Region.h"
#include "support/rdr/Splits.h"

namespace {

using rfb::PixelFormat;
using rfb::Region;
using rfb::RegionBox;
using support::Bytes;

// Every field, so that tests see what operator== deliberately ignores.
std::string fields(const PixelFormat& pf) {
  // Puts all twelve fields into one string, so a comparison of two strings shows every differing
  // field, alpha included; snprintf truncates rather than overruns if the text ever outgrows 160
  // bytes.
  char buf[160];
  snprintf(buf, sizeof(buf), "bpp %d depth %d be %d tc %d max %d,%d,%d,%d shift %d,%d,%d,%d",
           pf.bpp, pf.depth, pf.bigEndian, pf.trueColour, pf.redMax, pf.greenMax, pf.blueMax,
           pf.alphaMax, pf.redShift, pf.greenShift, pf.blueShift, pf.alphaShift);
  return buf;
}

// Serializes through a memory stream and copies the result out, so tests can compare it with
// literal byte vectors.
Bytes written(const PixelFormat& pf) {
  rdr::MemOutStream out;
  pf.write(out);
  return Bytes(out.data(), out.data() + out.length());
}

Bytes written(const Region& r) {
  rdr::MemOutStream out;
  r.write(out);
  return Bytes(out.data(), out.data() + out.length());
}

// Starts from colourMap8 so a field that read left alone shows up with that format's value; the
// position check requires every read to take exactly 16 bytes, whatever their content.
PixelFormat readFormat(const Bytes& bytes) {
  rdr::MemInStream in(bytes.data(), bytes.size());
  PixelFormat pf = PixelFormat::colourMap8();
  pf.read(in);
  EXPECT_EQ(in.pos(), 16);
  return pf;
}

// Each case is checked three ways: the bytes read into the format, the format written back to the
// same bytes, and its text. In the rgb565 row the maxima 31, 63, 31 are big-endian U16 pairs and
// the shifts 11, 5, 0 are single bytes; the two depth-32 rows show byte 13 carrying the alpha
// shift and bytes 14 and 15 the alpha maximum.
TEST(PixelFormatWireTest, BytesValueAndText) {
  struct Case {
    Bytes bytes;
    PixelFormat pf;
    const char* text;
  } cases[] = {
      {{8, 8, 0, 1, 0, 7, 0, 7, 0, 3, 0, 3, 6, 0, 0, 0}, PixelFormat(), "depth 8 (8 bpp) bgr233"},
      {{8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       PixelFormat::colourMap8(),
       "depth 8 (8 bpp) colour-map"},
      {{16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0},
       PixelFormat::rgb565(),
       "depth 16 (16 bpp) little-endian rgb565"},
      {{16, 15, 1, 1, 0, 31, 0, 31, 0, 31, 10, 5, 0, 0, 0, 0},
       PixelFormat(16, 15, true, true, 31, 31, 31, 10, 5, 0),
       "depth 15 (16 bpp) big-endian rgb555"},
      {{32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0},
       PixelFormat::rgb888(),
       "depth 24 (32 bpp) little-endian rgb888"},
      {{32, 24, 1, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0},
       PixelFormat(32, 24, true, true, 255, 255, 255, 0, 8, 16),
       "depth 24 (32 bpp) big-endian bgr888"},
      {{32, 32, 1, 1, 0, 255, 0, 255, 0, 255, 24, 16, 8, 0, 0, 255},
       PixelFormat::bigEndianRGBA32(),
       "depth 32 (32 bpp) big-endian rgb max 255,255,255 shift 24,16,8 alpha max 255 shift 0"},
      {{32, 32, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 255},
       PixelFormat::littleEndianBGRA32(),
       "depth 32 (32 bpp) little-endian rgb max 255,255,255 shift 16,8,0 alpha max 255 shift 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares field strings rather than the formats themselves.
    EXPECT_EQ(fields(readFormat(c.bytes)), fields(c.pf));
    EXPECT_EQ(written(c.pf), c.bytes);
    EXPECT_EQ(rfb::PixelFormatText(c.pf).text, std::string(c.text));
  }
}

// In the kept case, red, green and blue maxima of 255 take 24 bits and the depth is 32, so an
// 8-bit alpha fills it. The same padding read at depth 24 becomes zero. A shift with a zero
// maximum is dropped too, and so are the nonzero bytes at depth 16.
TEST(PixelFormatWireTest, AlphaIsKeptOnlyWhenItCompletesTheDepth) {
  struct Case {
    const char* what;
    Bytes bytes;
    int alphaMax, alphaShift;
  } cases[] = {
      {"zero padding", {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0}, 0, 0},
      {"32 bits with alpha", {32, 32, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 255}, 255, 24},
      {"depth 24 drops it", {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 255}, 0, 0},
      {"shift without max", {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 0}, 0, 0},
      {"garbage padding", {16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0xAB, 0xCD, 0xEF}, 0, 0},
  };
  for (const Case& c : cases) {
    const PixelFormat pf = readFormat(c.bytes);
    EXPECT_EQ(pf.alphaMax, c.alphaMax) << c.what;
    EXPECT_EQ(pf.alphaShift, c.alphaShift) << c.what;
  }
  // Booleans are read as "nonzero" and written as 0 or 1.
  const PixelFormat pf = readFormat({16, 16, 0x80, 0x02, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0});
  EXPECT_TRUE(pf.bigEndian);
  EXPECT_TRUE(pf.trueColour);
  // Each call to written serializes afresh, and both flags come out as exactly 1.
  EXPECT_EQ(written(pf)[2], 1);
  EXPECT_EQ(written(pf)[3], 1);
}

// A red shift of 255 lies far beyond a 32-bit pixel, yet read stores it unchanged.
TEST(PixelFormatWireTest, ServerFormatWithShiftsOutsideThePixelIsInvalid) {
  // Reading never refuses; validity decides whether the format is used.
  const PixelFormat pf = readFormat({32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 255, 8, 0, 0, 0, 0});
  EXPECT_EQ(pf.redShift, 255);
  EXPECT_FALSE(pf.depthAndBppAreValid());
}

// Only 15 of the 16 bytes are available, so the read runs out at the final byte.
TEST(PixelFormatWireTest, ShortStream) {
  const Bytes bytes = written(PixelFormat::rgb565());
  rdr::MemInStream in(bytes.data(), 15);
  PixelFormat pf = PixelFormat::colourMap8();
  EXPECT_THROW(pf.read(in), rdr::EndOfStream);
  // colourMap8 starts with bpp 8, so 16 proves that the first field was taken before the throw: a
  // failed read does not roll the format back.
  EXPECT_EQ(pf.bpp, 16);  // fields read before the end stay overwritten
}

// Each plan delivers the 16 bytes in different pieces. The checkpoint set before reading is where
// a read that runs short is retried from.
TEST(PixelFormatWireTest, SameResultForEveryArrival) {
  const Bytes bytes = written(PixelFormat::littleEndianBGRA32());
  auto run = [&](const support::Plan& plan) {
    support::ScriptedInStream in;
    PixelFormat pf;
    EXPECT_TRUE(support::feedInChunks(in, bytes, plan, [&](rdr::InStream& is) {
      is.setCheckpoint();
      pf.read(is);
      return true;
    }));
    return fields(pf);
  };
  support::expectSameForEverySplit(support::everySplit(bytes.size()), run);
  // The split runs are compared only with one another; this run pins their shared result to the
  // expected format.
  EXPECT_EQ(run({bytes.size()}), fields(PixelFormat::littleEndianBGRA32()));
}

// Narrows each coordinate to int16_t, the type RegionBox holds.
RegionBox box(int x1, int y1, int x2, int y2) {
  return RegionBox{int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
}

// The position check requires read to consume every byte given, so a read that stops early or runs
// over shows up here.
Region readRegion(const Bytes& bytes) {
  rdr::MemInStream in(bytes.data(), bytes.size());
  Region r;
  r.read(in);
  EXPECT_EQ(in.pos(), static_cast<int64_t>(bytes.size()));
  return r;
}

// The layout is a U16 box count, then the extents as four signed U16 values x1, y1, x2, y2, then 8
// bytes per box. A single box is its own extents and is not repeated, so "one box" takes 10 bytes,
// the same as "empty"; three boxes take 2 + 8 + 3 × 8 = 34.
TEST(RegionWireTest, Layout) {
  Region three;
  three.assignUnion(Region(box(0, 0, 10, 10)), Region(box(20, 0, 30, 10)));
  // The first band, y 0 to 10, holds two separate boxes, so it cannot merge with the full-width
  // band below; the count stays at three.
  three.assignUnion(three, Region(box(0, 10, 30, 20)));
  ASSERT_EQ(three.numRects(), 3);
  struct Case {
    const char* what;
    Region r;
    size_t size;
    Bytes head;
  } cases[] = {
      {"empty", Region(), 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one box", Region(box(-2, 1, 3, 258)), 10, {0, 1, 0xFF, 0xFE, 0, 1, 0, 3, 1, 2}},
      {"three boxes", three, 34, {0, 3, 0, 0, 0, 0, 0, 30, 0, 20, 0, 0, 0, 0, 0, 10, 0, 10}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = written(c.r);
    EXPECT_EQ(bytes.size(), c.size) << c.what;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.head.size()), c.head) << c.what;
    EXPECT_TRUE(readRegion(bytes).equals(c.r)) << c.what;
  }
  // An empty region keeps the extents it was emptied at.
  Region emptied(box(5, 6, 7, 8));
  emptied.clear();
  const Region back = readRegion(written(emptied));
  EXPECT_TRUE(back.isEmpty());
  EXPECT_TRUE(back.equals(emptied));
}

TEST(RegionWireTest, ValuesAreSigned) {
  // 0xFFF0 reads as -16 and 0xFFFF as -1: coordinates are signed 16-bit.
  const Region r = readRegion({0, 1, 0xFF, 0xF0, 0, 0, 0xFF, 0xFF, 0, 4});
  EXPECT_EQ(r.extents(), box(-16, 0, -1, 4));
  EXPECT_EQ(r.numRects(), 1);
}

TEST(RegionWireTest, RandomRegionsRoundTrip) {
  // The fixed seed makes every run draw the same regions, so a failure can be reproduced.
  std::mt19937 rng(3);
  for (int i = 0; i < 100; i++) {
    Region r = regiontest::randomRegion(rng, i % 15, 64, nullptr);
    // Shifting by -20 gives many boxes negative coordinates, which exercises the signed encoding.
    r.translate(plat::Point(-20, -20));
    // back starts non-empty, so the read must replace its content rather than add to it.
    Region back(box(0, 0, 1, 1));
    const Bytes bytes = written(r);
    rdr::MemInStream in(bytes.data(), bytes.size());
    back.read(in);
    EXPECT_TRUE(back.equals(r)) << regiontest::describe(r.record());
    EXPECT_TRUE(regiontest::checkInvariant(back));
  }
}

// big already owns a block of more than three boxes, so reading three must reuse it; the unchanged
// data pointer shows no new block was taken.
TEST(RegionWireTest, ReadReusesABlockWithRoom) {
  std::mt19937 rng(1);
  Region big = regiontest::randomRegion(rng, 12, 64, nullptr);
  ASSERT_GT(big.numRects(), 3);
  const rfb::RegionData* block = big.record().data;
  Region three;
  three.assignUnion(Region(box(0, 0, 1, 1)), Region(box(3, 0, 4, 1)));
  three.assignUnion(three, Region(box(0, 5, 1, 6)));
  const Bytes bytes = written(three);
  rdr::MemInStream in(bytes.data(), bytes.size());
  big.read(in);
  EXPECT_EQ(big.record().data, block);
  EXPECT_TRUE(big.equals(three));
}

// Every case starts from a non-empty region and must throw, leaving an empty region that is
// neither broken nor breaks the invariant. In "single empty box", x1 and x2 are both 5, so the
// width is zero. In "single inverted box", x2 reads as -1, left of x1 at 0.
TEST(RegionWireTest, BadInputLeavesAnEmptyRegion) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"single empty box", {0, 1, 0, 5, 0, 0, 0, 5, 0, 9}},
      {"single inverted box", {0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0, 4}},
      {"boxes out of order",
       {0, 2, 0, 0, 0, 0, 0, 9, 0, 9, 0, 5, 0, 0, 0, 9, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}},
      {"overlap within a band",
       {0, 2, 0, 0, 0, 0, 0, 9, 0, 1, 0, 0, 0, 0, 0, 5, 0, 1, 0, 4, 0, 0, 0, 9, 0, 1}},
      {"band with two heights",
       {0, 2, 0, 0, 0, 0, 0, 9, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 5, 0, 0, 0, 9, 0, 2}},
      {"bands overlap",
       {0, 2, 0, 0, 0, 0, 0, 9, 0, 3, 0, 0, 0, 0, 0, 9, 0, 2, 0, 0, 0, 1, 0, 9, 0, 3}},
      {"empty box in the list",
       {0, 2, 0, 0, 0, 0, 0, 9, 0, 2, 0, 0, 0, 0, 0, 9, 0, 1, 0, 3, 0, 1, 0, 3, 0, 2}},
      {"extents disagree",
       {0, 2, 0, 0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 1, 0, 1, 0, 5, 0, 0, 0, 9, 0, 1}},
  };
  for (const Case& c : cases) {
    rdr::MemInStream in(c.bytes.data(), c.bytes.size());
    Region r(box(1, 1, 2, 2));
    EXPECT_THROW(r.read(in), plat::Exception) << c.what;
    EXPECT_TRUE(r.isEmpty()) << c.what;
    EXPECT_FALSE(r.isBroken()) << c.what;
    EXPECT_TRUE(regiontest::checkInvariant(r)) << c.what;
  }
  // Touching boxes and unmerged bands are sound, if not minimal: accepted.
  const Region loose =
      readRegion({0, 3, 0, 0, 0, 0, 0, 9, 0, 2, 0, 0, 0, 0, 0, 4, 0, 1, 0, 4, 0, 0, 0, 9, 0, 1,  //
                  0, 0, 0, 1, 0, 9, 0, 2});
  EXPECT_EQ(loose.numRects(), 3);
  EXPECT_TRUE(loose.contains(plat::Point(4, 0)));
}

TEST(RegionWireTest, ShortStreamLeavesASoundRegion) {
  Region three;
  three.assignUnion(Region(box(0, 0, 1, 1)), Region(box(3, 0, 4, 1)));
  three.assignUnion(three, Region(box(0, 5, 1, 6)));
  const Bytes bytes = written(three);
  // Cuts at 1 land inside the count, at 9 inside the extents, at 10 just after the header, at 20
  // inside a box, and at 33, one byte short of the 34-byte whole.
  for (size_t cut : {size_t(1), size_t(9), size_t(10), size_t(20), bytes.size() - 1}) {
    rdr::MemInStream in(bytes.data(), cut);
    Region r(box(1, 1, 2, 2));
    EXPECT_THROW(r.read(in), rdr::EndOfStream) << cut;
    // After a cut, the region either satisfies the invariant or holds no boxes at all.
    EXPECT_TRUE(regiontest::checkInvariant(r) || r.numRects() == 0) << cut;
    Region copy;
    EXPECT_TRUE(copy.assignUnion(r, three));  // still usable
  }
}

TEST(RegionWireTest, SameResultForEveryArrival) {
  std::mt19937 rng(8);
  // The serialized form is compared rather than the region, so any difference in boxes or extents
  // between plans shows up as different bytes.
  const Region r = regiontest::randomRegion(rng, 6, 64, nullptr);
  const Bytes bytes = written(r);
  auto run = [&](const support::Plan& plan) {
    support::ScriptedInStream in;
    Region got;
    EXPECT_TRUE(support::feedInChunks(in, bytes, plan, [&](rdr::InStream& is) {
      is.setCheckpoint();
      got.read(is);
      return true;
    }));
    return written(got);
  };
  support::expectSameForEverySplit(support::everySplit(bytes.size()), run);
  // A single arrival must give back exactly the bytes that were written.
  EXPECT_EQ(run({bytes.size()}), bytes);
}

}  // namespace

#include "qov/Scaler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScaleModel.h"
#include "plat/Exception.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "support/plat/CapturingLogger.h"

namespace {

using plat::Rect;
using qov::ScaleFunction;
using qov::Scaler;
using rfb::ManagedColourMap;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using scalemodel::Channels;
using support::CapturingLogger;
using support::LogLine;
using support::ScopedDefaultLogger;
namespace sf = qov::scaleSameFormat;
namespace sg = qov::scaleGeneric;

const PixelFormat kRgb565BE(16, 16, true, true, 31, 63, 31, 11, 5, 0);
const PixelFormat kRgb888BE(32, 24, true, true, 255, 255, 255, 16, 8, 0);
const PixelFormat kRgb888In24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
const PixelFormat kBgr233 = PixelFormat();
const PixelFormat kColourMap16BE(16, 8, true, false, 0, 0, 0, 0, 0, 0);
// Channels wider than 8 bits: 10 bits each.
const PixelFormat kRgb101010(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0);

// A colour map of n distinct, scattered colours.
void fillMap(ManagedColourMap* cm, int n) {
  cm->resize(n);
  for (int i = 0; i < n; i++)
    cm->setColour(i, rfb::Colour((i * 37) % 256, (i * 91 + 7) % 256, (i * 13) % 256));
}

// A source buffer of the given format and size holding `values`.
struct Source {
  Source(const PixelFormat& pf, int w, int h, const std::vector<uint32_t>& values,
         rfb::ColourMap* cm = nullptr)
      : pb(pf, w, h, cm) {
    scalemodel::fillPixels(pb, values);
  }
  ManagedPixelBuffer pb;
};

// Scales all of `source` to dw x dh in dstPF and returns the pixel values.
std::vector<uint32_t> scaleAll(ManagedPixelBuffer& source, int dw, int dh, const PixelFormat& dstPF,
                               rfb::ColourMap* dstCM = nullptr) {
  Scaler scaler;
  scaler.setSource(&source, false);
  scaler.setDestinationFormat(dstPF, dstCM);
  scaler.setDestinationSize(dw, dh);
  ManagedPixelBuffer out(dstPF, dw, dh);
  int stride = 0;
  scaler.getImage(out.getPixelsRW(out.getRect(), &stride), out.getRect(), stride);
  return scalemodel::pixelsOf(out);
}

// What scaling `values` must give with a same-format kernel: the format's own
// channels averaged.
std::vector<uint32_t> expectSameFormat(const PixelFormat& pf, const std::vector<uint32_t>& values,
                                       int sw, int sh, int dw, int dh) {
  std::vector<Channels> channels;
  for (uint32_t v : values) channels.push_back(scalemodel::fields(pf, v));
  std::vector<uint32_t> out;
  for (const Channels& c : scalemodel::scale(channels, sw, sh, dw, dh))
    out.push_back(scalemodel::packFields(pf, c));
  return out;
}

// The same for a general kernel: 8-bit colours averaged, then converted.
std::vector<uint32_t> expectGeneric(const PixelFormat& srcPF, const rfb::ColourMap* srcCM,
                                    const std::vector<uint32_t>& values, int sw, int sh,
                                    const PixelFormat& dstPF, const rfb::ColourMap* dstCM, int dw,
                                    int dh) {
  std::vector<Channels> colours;
  for (uint32_t v : values) colours.push_back(scalemodel::colourOf(srcPF, srcCM, v));
  std::vector<uint32_t> out;
  for (const Channels& c : scalemodel::scale(colours, sw, sh, dw, dh))
    out.push_back(scalemodel::pixelOf(dstPF, dstCM, c));
  return out;
}

// ---------------------------------------------------------------------------
// Hand-computed averages.

// Halving 4x4 -> 2x2 in rgb888: a source column is 2 units, a destination
// column 4, so each row of a 2x2 block averages as (2a + 2b + 2) / 4, and the
// two row averages as (2p + 2q + 2) / 4 (2^24 / 4 is exact).
TEST(ScalerArithmeticTest, HalvingAverages2x2BlocksRowsFirst) {
  auto px = [](uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; };
  // Blocks, each given as its top row then its bottom row.
  const std::vector<uint32_t> source = {
      px(1, 0, 255), px(2, 0, 255),  px(10, 255, 7), px(20, 0, 7),  px(3, 0, 255), px(4, 1, 255),
      px(30, 0, 7),  px(40, 255, 7), px(0, 100, 0),  px(1, 101, 0), px(255, 0, 9), px(254, 3, 9),
      px(1, 102, 0), px(0, 103, 0),  px(253, 0, 8),  px(252, 0, 8),
  };
  Source src(PixelFormat::rgb888(), 4, 4, source);
  EXPECT_EQ(std::vector<uint32_t>({
                // red: rows 1.5 -> 2, 3.5 -> 4, then 3; green 0, 0.5 -> 1, then 0.5 -> 1
                px(3, 1, 255),
                // red: 15, 35, then 25; green: 127.5 -> 128 twice
                px(25, 128, 7),
                // red 1, 1 -> 1; green 100.5 -> 101, 102.5 -> 103, then 102
                px(1, 102, 0),
                // red 254.5 -> 255, 252.5 -> 253, then 254; green 1.5 -> 2, 0, then 1; blue 9, 8, 9
                px(254, 1, 9),
            }),
            scaleAll(src.pb, 2, 2, PixelFormat::rgb888()));
}

// Where 2^24 / n is not exact the reciprocal form rounds below the exact
// average: n = 3 with a sum of 2 gives 0, and halving 6 -> 3 (n = 6, each
// source column 3 units) gives 1 for {1, 2} and 127 for {0, 255}.
TEST(ScalerArithmeticTest, ReciprocalFormRoundsBelowExactAverages) {
  Source three(PixelFormat::rgb888(), 3, 1, {2 << 16, 0, 0});
  EXPECT_EQ(std::vector<uint32_t>({0}), scaleAll(three.pb, 1, 1, PixelFormat::rgb888()));

  Source six(PixelFormat::rgb888(), 6, 1, {1, 2, 5, 5, 0, 255});
  EXPECT_EQ(std::vector<uint32_t>({1, 5, 127}), scaleAll(six.pb, 3, 1, PixelFormat::rgb888()));
}

// Doubling repeats every pixel: a destination column (2 units) lies inside
// one source column (4 units), so the average of 2v is (2v + 1) / 2 = v.
// Growing 2 -> 3 gives the middle column half of each neighbour.
TEST(ScalerArithmeticTest, DoublingRepeatsPixelsAndThirdsShareColumns) {
  const std::vector<uint32_t> source = {0xf800, 0x07e0, 0x001f, 0x1234};
  Source src(PixelFormat::rgb565(), 2, 2, source);
  EXPECT_EQ(std::vector<uint32_t>({0xf800, 0xf800, 0x07e0, 0x07e0,  //
                                   0xf800, 0xf800, 0x07e0, 0x07e0,  //
                                   0x001f, 0x001f, 0x1234, 0x1234,  //
                                   0x001f, 0x001f, 0x1234, 0x1234}),
            scaleAll(src.pb, 4, 4, PixelFormat::rgb565()));

  // rgb888 blue, rows {0, 90} and {0, 91}: across, the middle column is
  // (90 + 1) / 2 = 45 and (91 + 1) / 2 = 46; down, the middle row is half of
  // each: (45 + 46 + 1) / 2 = 46 and (90 + 91 + 1) / 2 = 91.
  Source row(PixelFormat::rgb888(), 2, 2, {0, 90, 0, 91});
  EXPECT_EQ(std::vector<uint32_t>({0, 45, 90, 0, 46, 91, 0, 46, 91}),
            scaleAll(row.pb, 3, 3, PixelFormat::rgb888()));
}

// ---------------------------------------------------------------------------
// Identity, odd sizes and sub-rectangles.

struct FormatCase {
  const char* name;
  PixelFormat pf;
  bool withMap;
};

class ScalerFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Equal sizes reproduce every pixel, through the fast kernels and (for
// byte-swapped and colour-map formats) through 8-bit colours and back.
TEST_P(ScalerFormatTest, EqualSizesReproduceEveryPixel) {
  const FormatCase& c = GetParam();
  ManagedColourMap cm;
  fillMap(&cm, 256);
  const int w = 37, h = 23;
  const std::vector<uint32_t> values = scalemodel::randomPixels(c.pf, w * h, 7);
  Source src(c.pf, w, h, values, c.withMap ? &cm : nullptr);
  EXPECT_EQ(values, scaleAll(src.pb, w, h, c.pf, c.withMap ? &cm : nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScalerFormatTest,
    ::testing::Values(FormatCase{"rgb222", PixelFormat::rgb222(), false},
                      FormatCase{"rgb565", PixelFormat::rgb565(), false},
                      FormatCase{"rgb888", PixelFormat::rgb888(), false},
                      FormatCase{"bgr233", kBgr233, false},
                      FormatCase{"rgb555", PixelFormat::rgb555(), false},
                      FormatCase{"bgr888", PixelFormat::bgr888(), false},
                      FormatCase{"rgb565BE", kRgb565BE, false},
                      FormatCase{"rgb888BE", kRgb888BE, false},
                      FormatCase{"colourMap8", PixelFormat::colourMap8(), true}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

struct SizeCase {
  int sw, sh, dw, dh;
};

// Odd size pairs: every destination pixel is written (the buffer starts
// with alpha bits no kernel writes) and equals the model, for a fast and a
// general kernel.
TEST(ScalerSizeTest, OddSizePairsWriteEveryPixelAsTheModelSays) {
  const SizeCase cases[] = {{7, 7, 61, 61}, {61, 61, 7, 7}, {7, 61, 61, 7}, {61, 7, 7, 61},
                            {1, 1, 13, 5},  {13, 5, 1, 1},  {5, 3, 3, 5},   {64, 48, 37, 29}};
  const PixelFormat sentinelFree = PixelFormat::rgb888();
  for (const SizeCase& s : cases) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    const std::vector<uint32_t> values =
        scalemodel::randomPixels(sentinelFree, size_t(s.sw) * s.sh, uint32_t(s.sw * 100 + s.dh));
    Source src(sentinelFree, s.sw, s.sh, values);

    for (const PixelFormat& dstPF : {PixelFormat::rgb888(), PixelFormat::bgr888()}) {
      Scaler scaler;
      scaler.setSource(&src.pb, false);
      scaler.setDestinationFormat(dstPF, nullptr);
      scaler.setDestinationSize(s.dw, s.dh);
      ManagedPixelBuffer out(dstPF, s.dw, s.dh);
      scalemodel::fillPixels(out, std::vector<uint32_t>(size_t(s.dw) * s.dh, 0xff000000));
      int stride = 0;
      scaler.getImage(out.getPixelsRW(out.getRect(), &stride), out.getRect(), stride);
      const std::vector<uint32_t> got = scalemodel::pixelsOf(out);
      for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(0u, got[i] >> 24) << "pixel " << i % s.dw << "," << i / s.dw << " not written";
      const std::vector<uint32_t> expected =
          dstPF == sentinelFree ? expectSameFormat(dstPF, values, s.sw, s.sh, s.dw, s.dh)
                                : expectGeneric(sentinelFree, nullptr, values, s.sw, s.sh, dstPF,
                                                nullptr, s.dw, s.dh);
      EXPECT_EQ(expected, got);
    }
  }
}

// Any rectangle gives the same pixels as the whole image: the source
// rectangle is rounded out to every column and row a tile edge cuts.
TEST(ScalerSizeTest, TilesMatchTheWholeImage) {
  const SizeCase cases[] = {{7, 7, 61, 61}, {61, 61, 7, 7}, {30, 20, 47, 13}};
  for (const SizeCase& s : cases) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    const std::vector<uint32_t> values =
        scalemodel::randomPixels(PixelFormat::rgb565(), size_t(s.sw) * s.sh, 99);
    Source src(PixelFormat::rgb565(), s.sw, s.sh, values);
    Scaler scaler;
    scaler.setSource(&src.pb, true);
    scaler.setDestinationSize(s.dw, s.dh);

    const std::vector<uint32_t> whole = scaleAll(src.pb, s.dw, s.dh, PixelFormat::rgb565());
    ManagedPixelBuffer tiled(PixelFormat::rgb565(), s.dw, s.dh);
    int stride = 0;
    uint8_t* base = tiled.getPixelsRW(tiled.getRect(), &stride);
    for (int y = 0; y < s.dh; y += 3) {
      for (int x = 0; x < s.dw; x += 5) {
        const Rect tile(x, y, std::min(x + 5, s.dw), std::min(y + 3, s.dh));
        scaler.getImage(base + (size_t(y) * stride + x) * 2, tile, stride);
      }
    }
    EXPECT_EQ(whole, scalemodel::pixelsOf(tiled));
  }
}

// A rectangle's own stride (0 meaning its width) spaces the rows; bytes
// beyond each row are left alone.
TEST(ScalerSizeTest, RowsFollowTheGivenStride) {
  Source src(PixelFormat::rgb888(), 4, 4, scalemodel::randomPixels(PixelFormat::rgb888(), 16, 3));
  const std::vector<uint32_t> whole = scaleAll(src.pb, 2, 2, PixelFormat::rgb888());
  Scaler scaler;
  scaler.setSource(&src.pb, true);
  scaler.setDestinationSize(2, 2);
  std::vector<uint32_t> packed(4, 0xeeeeeeee);
  scaler.getImage(packed.data(), Rect(0, 0, 2, 2));
  EXPECT_EQ(whole, packed);
  std::vector<uint32_t> gapped(6, 0xeeeeeeee);
  scaler.getImage(gapped.data(), Rect(0, 0, 2, 2), 3);
  EXPECT_EQ(std::vector<uint32_t>({whole[0], whole[1], 0xeeeeeeee, whole[2], whole[3], 0xeeeeeeee}),
            gapped);
}

// Channels wider than 8 bits average without wrapping 32 bits.
TEST(ScalerArithmeticTest, WideChannelsDoNotWrap) {
  const uint32_t white = 1023u << 20 | 1023u << 10 | 1023u;
  Source src(kRgb101010, 1000, 2, std::vector<uint32_t>(2000, white));
  for (uint32_t v : scaleAll(src.pb, 999, 1, kRgb101010)) {
    const Channels c = scalemodel::fields(kRgb101010, v);
    ASSERT_GE(c.r, 1022u);
    ASSERT_GE(c.g, 1022u);
    ASSERT_GE(c.b, 1022u);
  }
}

// ---------------------------------------------------------------------------
// Kernel choice, and scaling across formats.

struct KernelCase {
  const char* name;
  PixelFormat srcPF;
  int srcMapSize;  // 0: no source map
  PixelFormat dstPF;
  int dstMapSize;  // 0: no destination map
  ScaleFunction kernel;
  const char* line;  // nullptr: no line
  bool sameFormat;
};

class ScalerKernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ScalerKernelTest, ChoosesAndLogsTheKernel) {
  const KernelCase& c = GetParam();
  ManagedPixelBuffer src(c.srcPF, 4, 4);
  CapturingLogger sink;
  ScopedDefaultLogger use(&sink);
  Scaler scaler;
  scaler.setDestinationSize(4, 4);
  scaler.setDestinationFormat(c.dstPF, nullptr);
  sink.clear();
  scaler.setSource(&src, false);
  EXPECT_EQ(c.kernel, scaler.getScaleFunction());
  if (c.line) {
    EXPECT_THAT(sink.lines(), testing::ElementsAre(LogLine{100, "Scaler", c.line}));
  } else {
    EXPECT_THAT(sink.lines(), testing::IsEmpty());
  }
}

// The chosen kernel's pixels, against the model with the conversions of its
// family: odd sizes both ways, maps with out-of-range indices included.
TEST_P(ScalerKernelTest, ScalesAcrossFormatsAsTheModelSays) {
  const KernelCase& c = GetParam();
  if (!c.kernel) return;
  ManagedColourMap srcMap, dstMap;
  fillMap(&srcMap, c.srcMapSize);
  fillMap(&dstMap, c.dstMapSize);
  rfb::ColourMap* srcCM = c.srcMapSize ? &srcMap : nullptr;
  rfb::ColourMap* dstCM = c.dstMapSize ? &dstMap : nullptr;
  const SizeCase sizes[] = {{13, 11, 8, 17}, {5, 9, 12, 4}};
  for (const SizeCase& s : sizes) {
    // Indices run a little past the map, whose missing entries read black.
    const uint32_t indices = c.srcPF.bpp == 8 ? 256 : 400;
    const std::vector<uint32_t> values =
        scalemodel::randomPixels(c.srcPF, size_t(s.sw) * s.sh, 11, indices);
    Source src(c.srcPF, s.sw, s.sh, values, srcCM);
    const std::vector<uint32_t> expected =
        c.sameFormat
            ? expectSameFormat(c.dstPF, values, s.sw, s.sh, s.dw, s.dh)
            : expectGeneric(c.srcPF, srcCM, values, s.sw, s.sh, c.dstPF, dstCM, s.dw, s.dh);
    EXPECT_EQ(expected, scaleAll(src.pb, s.dw, s.dh, c.dstPF, dstCM));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, ScalerKernelTest,
    ::testing::Values(
        KernelCase{"rgb222", PixelFormat::rgb222(), 0, PixelFormat::rgb222(), 0, sf::rgb222,
                   "TC=,NE,8->8", true},
        KernelCase{"rgb565", PixelFormat::rgb565(), 0, PixelFormat::rgb565(), 0, sf::rgb565,
                   "TC=,NE,16->16", true},
        KernelCase{"rgb888", PixelFormat::rgb888(), 0, PixelFormat::rgb888(), 0, sf::rgb888,
                   "TC=,NE,32->32", true},
        KernelCase{"same8", kBgr233, 0, kBgr233, 0, sf::bpp8, "TC,NE,8->8", true},
        KernelCase{"same16", PixelFormat::rgb555(), 0, PixelFormat::rgb555(), 0, sf::bpp16,
                   "TC,NE,16->16", true},
        KernelCase{"same32", PixelFormat::bgr888(), 0, PixelFormat::bgr888(), 0, sf::bpp32,
                   "TC,NE,32->32", true},
        KernelCase{"map8to8", PixelFormat::colourMap8(), 200, PixelFormat::colourMap8(), 200,
                   sg::scale8to8, "NE 8->8", false},
        KernelCase{"map8to32", PixelFormat::colourMap8(), 200, PixelFormat::rgb888(), 0,
                   sg::scale8to32LE, "NE 8->32", false},
        KernelCase{"map8to32BE", PixelFormat::colourMap8(), 256, kRgb888BE, 0, sg::scale8to32BE,
                   "generic 8->32", false},
        KernelCase{"tc8to16", PixelFormat::rgb222(), 0, PixelFormat::rgb565(), 0, sg::scale8to16LE,
                   "NE 8->16", false},
        KernelCase{"tc8to16BE", kBgr233, 0, kRgb565BE, 0, sg::scale8to16BE, "generic 8->16", false},
        KernelCase{"tc16to8", PixelFormat::rgb565(), 0, PixelFormat::rgb222(), 0, sg::scale16to8,
                   "generic 16->8", false},
        KernelCase{"be16to16", kRgb565BE, 0, kRgb565BE, 0, sg::scale16to16, "generic 16->16",
                   false},
        KernelCase{"tc16to16", PixelFormat::rgb565(), 0, PixelFormat::rgb555(), 0, sg::scale16to16,
                   "generic 16->16", false},
        KernelCase{"map16BEto32", kColourMap16BE, 300, PixelFormat::bgr888(), 0, sg::scale16to32,
                   "generic 16->32", false},
        KernelCase{"tc32to8map", PixelFormat::rgb888(), 0, PixelFormat::colourMap8(), 40,
                   sg::scale32to8, "generic 32->8", false},
        KernelCase{"tc32to16BE", PixelFormat::littleEndianBGRA32(), 0, kRgb565BE, 0,
                   sg::scale32to16, "generic 32->16", false},
        KernelCase{"be32to32", kRgb888BE, 0, PixelFormat::rgb888(), 0, sg::scale32to32,
                   "generic 32->32", false},
        KernelCase{"src24", kRgb888In24, 0, PixelFormat::rgb888(), 0, nullptr, nullptr, false},
        KernelCase{"same24", kRgb888In24, 0, kRgb888In24, 0, nullptr, nullptr, false},
        KernelCase{"dst24", PixelFormat::rgb888(), 0, kRgb888In24, 0, nullptr, "generic 32->24",
                   false},
        KernelCase{"map8to24", PixelFormat::colourMap8(), 0, kRgb888In24, 0, nullptr, "NE 8->24",
                   false}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// State and failures.

TEST(ScalerStateTest, StartsEmptyAndWithoutAKernel) {
  Scaler scaler;
  EXPECT_EQ(nullptr, scaler.getSource());
  EXPECT_EQ(nullptr, scaler.getScaleFunction());
  EXPECT_EQ(PixelFormat(), scaler.getDestinationFormat());
  EXPECT_EQ(0, scaler.sourceWidth());
  EXPECT_EQ(0, scaler.destinationWidth());
  EXPECT_EQ(0, scaler.accumulatorCapacity());
}

TEST(ScalerStateTest, AdoptingTheSourceFormatTakesItsSizeFormatAndMap) {
  ManagedColourMap cm;
  fillMap(&cm, 16);
  ManagedPixelBuffer src(PixelFormat::colourMap8(), 9, 4, &cm);
  Scaler scaler;
  scaler.setSource(&src, true);
  EXPECT_EQ(&src, scaler.getSource());
  EXPECT_EQ(9, scaler.sourceWidth());
  EXPECT_EQ(4, scaler.sourceHeight());
  EXPECT_EQ(PixelFormat::colourMap8(), scaler.getDestinationFormat());
  EXPECT_EQ(sg::scale8to8, scaler.getScaleFunction());
  scaler.setSource(nullptr, true);
  EXPECT_EQ(nullptr, scaler.getScaleFunction());
  EXPECT_EQ(0, scaler.sourceWidth());
}

TEST(ScalerStateTest, AccumulatorsGrowToTheWidestDestinationAndNeverShrink) {
  Scaler scaler;
  const int widths[] = {100, 50, 200, 0, 150};
  const int capacities[] = {100, 100, 200, 200, 200};
  for (int i = 0; i < 5; i++) {
    scaler.setDestinationSize(widths[i], 10);
    EXPECT_EQ(capacities[i], scaler.accumulatorCapacity()) << "width " << widths[i];
  }
  scaler.setDestinationSize(1 << 30, 1);  // never allocated beyond what can be scaled
  EXPECT_EQ(Scaler::kMaxSize, scaler.accumulatorCapacity());
}

// Expects getImage to throw with the given text, writing nothing.
void expectRefused(const Scaler& scaler, const Rect& r, const char* text) {
  std::vector<uint32_t> out(64, 0xeeeeeeee);
  try {
    scaler.getImage(out.data(), r);
    ADD_FAILURE() << "no exception for " << text;
  } catch (const plat::Exception& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr(text));
  }
  EXPECT_EQ(std::vector<uint32_t>(64, 0xeeeeeeee), out);
}

TEST(ScalerStateTest, RefusesWithoutAKernelOrOutsideTheScaledImage) {
  Scaler scaler;
  scaler.setDestinationSize(4, 4);
  expectRefused(scaler, Rect(0, 0, 1, 1), "no scaler function");

  ManagedPixelBuffer src24(kRgb888In24, 4, 4);
  scaler.setSource(&src24, false);
  expectRefused(scaler, Rect(0, 0, 1, 1), "no scaler function");
  scaler.setDestinationFormat(PixelFormat::rgb888(), nullptr);
  expectRefused(scaler, Rect(0, 0, 1, 1), "no scaler function");

  ManagedPixelBuffer src(PixelFormat::rgb888(), 4, 4);
  scaler.setSource(&src, false);
  expectRefused(scaler, Rect(3, 3, 5, 4), "outside 4x4");
  expectRefused(scaler, Rect(-1, 0, 1, 1), "outside 4x4");
  scaler.getImage(nullptr, Rect(2, 2, 2, 4));  // empty: nothing to do

  scaler.setDestinationSize(0, 4);
  expectRefused(scaler, Rect(0, 0, 1, 1), "Cannot scale 4x4 to 0x4");
  ManagedPixelBuffer empty(PixelFormat::rgb888(), 0, 0);
  scaler.setSource(&empty, false);
  scaler.setDestinationSize(4, 4);
  expectRefused(scaler, Rect(0, 0, 1, 1), "Cannot scale 0x0 to 4x4");
  scaler.setDestinationSize(Scaler::kMaxSize + 1, 1);
  expectRefused(scaler, Rect(0, 0, 1, 1), "Cannot scale");
}

TEST(ScalerStateTest, FormatsWithChannelsOutsideThePixelGetNoKernel) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), 2, 2);
  PixelFormat bad = PixelFormat::rgb888();
  bad.redShift = 40;
  Scaler scaler;
  scaler.setSource(&src, false);
  scaler.setDestinationFormat(bad, nullptr);
  EXPECT_EQ(nullptr, scaler.getScaleFunction());
}

}  // namespace

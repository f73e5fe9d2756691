// The vector translate loops against the per-pixel reference, at every SIMD
// level the processor has and at the portable level (the general loops):
// every one of the 65,536 values of 16-bit inputs, and random and extreme
// rows of every width around the vector steps for the byte moves, the
// colour-map lookups and 8-bit true colour, read from memory that ends
// where the rows end.
#include "rfb/pixels/TransKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/SimdLevel.h"
#include "rfb/pixels/TransPixelBuffer.h"
#include "rfb/pixels/TransTables.h"
#include "support/pixels/PixelReference.h"
#include "support/pixels/SimdLevels.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace trans_kernels_test {

namespace {

using plat::Rect;
using rfb::PixelFormat;
using rfb::SimdLevel;
using rfb::TransPixelBuffer;

using support::SimdLevelTest;

class SourceMap : public rfb::ManagedColourMap {
 public:
  SourceMap() {
    resize(200);  // indices 200-255 lie outside the map
    std::mt19937 random(3);
    for (int i = 0; i < 200; i++)
      setColour(i, rfb::Colour(random() % 256, random() % 256, random() % 256));
  }
};

struct Translated {
  int wrong = 0;
  bool vector = false;
  TransPixelBuffer::Translation translation = TransPixelBuffer::kPassThrough;
};

// Translates `pixels` (rows of `width` pixels of `in`, packed, the vector
// holding exactly them) at `level` into rows with a gap, and compares every
// output byte, gaps included, with the reference.
Translated translateAndCompare(SimdLevel level, const PixelFormat& in, const PixelFormat& out,
                               bool economy, bool wholePixelTables,
                               const std::vector<uint8_t>& pixels, int width) {
  rfb::setActiveSimdLevel(level);
  SourceMap map;
  const int inBytes = in.bpp / 8, outBytes = out.bpp / 8;
  const int height = static_cast<int>(pixels.size() / (size_t(width) * inBytes));
  rfb::FullFramePixelBuffer source(in, width, height, const_cast<uint8_t*>(pixels.data()), width,
                                   &map);
  TransPixelBuffer trans(economy);
  trans.setWholePixelTables(wholePixelTables);
  trans.setPF(out);
  trans.setSource(&source);

  const int stride = width + 3;
  std::vector<uint8_t> got(size_t(stride) * height * outBytes, 0xa5);
  std::vector<uint8_t> expected = got;
  trans.getImage(got.data(), source.getRect(), stride);
  const pixref::Path path = pixref::translationPath(in, out, economy, nullptr, false);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      pixref::writePixel(out, &expected[(size_t(y) * stride + x) * outBytes],
                         pixref::translatedValue(path, in, &map, out, nullptr, nullptr,
                                                 &pixels[(size_t(y) * width + x) * inBytes]));
  Translated t;
  for (size_t i = 0; i < got.size(); i += outBytes)
    if (memcmp(&got[i], &expected[i], outBytes) != 0) t.wrong++;
  t.vector = trans.usesVectorLoop();
  t.translation = trans.translation();
  return t;
}

const PixelFormat kRgb565Be(16, 16, true, true, 31, 63, 31, 11, 5, 0);
const PixelFormat kRgba32Be = PixelFormat::bigEndianRGBA32();
const PixelFormat kBgra32 = PixelFormat::littleEndianBGRA32();

std::string nameOf(const PixelFormat& pf) {
  return rfb::PixelFormatText(pf).text;
}

// ---- 16 bits in: every input value ----

// All 65,536 values in memory order, in rows of 61 pixels (not a multiple
// of any vector step), the last row completed with the first values again.
std::vector<uint8_t> everySixteenBitValue() {
  const int width = 61, height = (65536 + width - 1) / width;
  std::vector<uint8_t> pixels(size_t(width) * height * 2);
  for (size_t i = 0; i < pixels.size() / 2; i++) {
    pixels[2 * i] = static_cast<uint8_t>(i);
    pixels[2 * i + 1] = static_cast<uint8_t>((i >> 8) & 0xff);
  }
  return pixels;
}

TEST_F(SimdLevelTest, SixteenBitInputsEveryValueAtEveryLevel) {
  struct Case {
    const char* name;
    PixelFormat in;
    PixelFormat out;
    bool economy;
    bool vectorExpected;  // at SSE2 and above
  } cases[] = {
      {"565 into the application's format", PixelFormat::rgb565(), PixelFormat::rgb888(), false,
       true},
      {"565 into bgr888", PixelFormat::rgb565(), PixelFormat::bgr888(), false, true},
      {"565 into bgra (alpha set)", PixelFormat::rgb565(), kBgra32, false, true},
      {"565 into big-endian rgba", PixelFormat::rgb565(), kRgba32Be, false, true},
      {"big-endian 565 through folded channel tables", kRgb565Be, PixelFormat::rgb888(), true,
       true},
      {"big-endian 565 through the through-8-bit table", kRgb565Be, PixelFormat::rgb888(), false,
       true},
      {"555 with the top bit unused", PixelFormat(16, 15, false, true, 31, 31, 31, 10, 5, 0),
       PixelFormat::rgb888(), false, true},
      {"444 big-endian, folded", PixelFormat(16, 12, true, true, 15, 15, 15, 8, 4, 0), kRgba32Be,
       true, true},
      {"channels of 7, 5 and 4 bits", PixelFormat(16, 16, false, true, 127, 31, 15, 9, 4, 0),
       PixelFormat::rgb888(), false, true},
      // The input's alpha varies the output's: no arithmetic stands for it.
      {"argb4444 keeps its alpha", PixelFormat(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15),
       kBgra32, false, false},
      // 10-bit output channels are not bytes.
      {"565 into 10-bit channels", PixelFormat::rgb565(),
       PixelFormat(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0), false, false},
      // Two output channels sharing a byte.
      {"565 into 332 in 32 bits", PixelFormat::rgb565(),
       PixelFormat(32, 8, false, true, 7, 7, 3, 5, 2, 0), false, false},
  };
  const std::vector<uint8_t> pixels = everySixteenBitValue();
  for (const Case& c : cases) {
    for (SimdLevel level : support::simdLevels()) {
      const std::string name = std::string(c.name) + " at " + rfb::simdLevelName(level);
      const Translated t = translateAndCompare(level, c.in, c.out, c.economy, true, pixels, 61);
      EXPECT_EQ(0, t.wrong) << name;
      EXPECT_EQ(c.vectorExpected && level != SimdLevel::kPortable, t.vector) << name;
    }
  }
}

TEST_F(SimdLevelTest, FoldedChannelTablesKeepTheChannelTranslation) {
  // Economy with whole-pixel tables is still the channel conversion (which
  // differs from the conversion through 8 bits for 565 into 555).
  const PixelFormat rgb555 = PixelFormat::rgb555();
  const std::vector<uint8_t> pixels = everySixteenBitValue();
  for (bool whole : {false, true}) {
    const Translated t =
        translateAndCompare(rfb::supportedSimdLevel(), kRgb565Be, rgb555, true, whole, pixels, 61);
    EXPECT_EQ(0, t.wrong) << (whole ? "folded" : "channel tables");
    EXPECT_EQ(TransPixelBuffer::kRGB, t.translation);
  }
}

// ---- byte moves and lookups: random and extreme rows ----

// Rows of `width` pixels: random bytes, then all 0x00, all 0xff and
// alternating 0x00 / 0xff bytes.
std::vector<uint8_t> testRows(int width, int bytesPerPixel, uint32_t seed) {
  const size_t row = size_t(width) * bytesPerPixel;
  std::vector<uint8_t> pixels(row * 6);
  std::mt19937 random(seed);
  for (size_t i = 0; i < row * 3; i++) pixels[i] = static_cast<uint8_t>(random());
  memset(&pixels[row * 3], 0x00, row);
  memset(&pixels[row * 4], 0xff, row);
  for (size_t i = 0; i < row; i++) pixels[row * 5 + i] = (i % 2) ? 0xff : 0x00;
  return pixels;
}

void checkRows(const PixelFormat& in, const PixelFormat& out, bool vectorFromAvx2,
               bool vectorAtSse2, int widestRow) {
  for (SimdLevel level : support::simdLevels()) {
    const bool vectorExpected = level >= SimdLevel::kAvx2   ? vectorFromAvx2
                                : level == SimdLevel::kSse2 ? vectorAtSse2
                                                            : false;
    int wrong = 0, vector = 0, widths = 0;
    for (int width = 1; width <= widestRow; width++) {
      const std::vector<uint8_t> pixels = testRows(width, in.bpp / 8, uint32_t(width));
      const Translated t = translateAndCompare(level, in, out, false, false, pixels, width);
      wrong += t.wrong;
      vector += t.vector;
      widths++;
    }
    const std::string name = nameOf(in) + " -> " + nameOf(out) + " at " + rfb::simdLevelName(level);
    EXPECT_EQ(0, wrong) << name;
    EXPECT_EQ(vectorExpected ? widths : 0, vector) << name;
  }
}

TEST_F(SimdLevelTest, ChannelMovesBetween32BitLayouts) {
  const PixelFormat pairs[][2] = {
      {PixelFormat::bgr888(), PixelFormat::rgb888()},
      {PixelFormat::rgb888(), PixelFormat::bgr888()},
      {kRgba32Be, kBgra32},
      {kBgra32, PixelFormat::rgb888()},
      {PixelFormat::rgb888(), kBgra32},
      {PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0), kRgba32Be},
  };
  for (const auto& p : pairs) checkRows(p[0], p[1], true, false, 40);
}

TEST_F(SimdLevelTest, ChannelMovesFrom24BitRows) {
  const PixelFormat jpegRows(24, 24, false, true, 255, 255, 255, 0, 8, 16);
  const PixelFormat bgrRows(24, 24, true, true, 255, 255, 255, 16, 8, 0);
  const PixelFormat outputs[] = {PixelFormat::rgb888(), PixelFormat::bgr888(), kBgra32, kRgba32Be};
  for (const PixelFormat& out : outputs) {
    checkRows(jpegRows, out, true, true, 40);
    checkRows(bgrRows, out, true, true, 40);
  }
}

TEST_F(SimdLevelTest, ColourMapLookupsInto32Bits) {
  const PixelFormat outputs[] = {PixelFormat::rgb888(), kBgra32, kRgba32Be};
  for (const PixelFormat& out : outputs) {
    for (SimdLevel level : support::simdLevels()) {
      int wrong = 0;
      bool vector = false;
      for (int width : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 200}) {
        std::vector<uint8_t> pixels = testRows(width, 1, uint32_t(width));
        // Every index somewhere.
        for (int i = 0; i < 256; i++) pixels.push_back(static_cast<uint8_t>(i));
        pixels.resize(pixels.size() + (width - pixels.size() % width) % width, 7);
        const Translated t =
            translateAndCompare(level, PixelFormat::colourMap8(), out, false, false, pixels, width);
        wrong += t.wrong;
        vector = t.vector;
      }
      const std::string name = nameOf(out) + " at " + rfb::simdLevelName(level);
      EXPECT_EQ(0, wrong) << name;
      EXPECT_EQ(level != SimdLevel::kPortable, vector) << name;
    }
  }
}

// ---- 8-bit true colour: arithmetic where the table allows it ----

// Whether the loop chosen for in -> out at `level` is the arithmetic one
// (and not the table lookups that serve every 8-bit input).
bool choosesArithmetic(const PixelFormat& in, const PixelFormat& out, SimdLevel level) {
  uint8_t* table = nullptr;
  rfb::initSimpleTables(&table, in, nullptr, out, nullptr, nullptr);
  rfb::TransKernelArgs args;
  const rfb::TranslateFunction f =
      rfb::chooseTransKernel(rfb::TransKind::kSimpleTable, in, out, table, level, &args);
  delete[] table;
  return f && f != rfb::transkernel::lookup8To32(level, args);
}

TEST_F(SimdLevelTest, EightBitTrueColourAtEveryLevel) {
  struct Case {
    const char* name;
    PixelFormat in;
    PixelFormat out;
    bool arithmetic;  // with AVX2 and above; the lookups otherwise
  } cases[] = {
      {"bgr233 into the application's format", PixelFormat(), PixelFormat::rgb888(), true},
      {"bgr233 into bgra (alpha set)", PixelFormat(), kBgra32, true},
      {"bgr233 into big-endian rgba", PixelFormat(), kRgba32Be, true},
      {"rgb332", PixelFormat(8, 8, false, true, 7, 7, 3, 5, 2, 0), PixelFormat::rgb888(), true},
      {"rgb222 with the top bits unused", PixelFormat::rgb222(), PixelFormat::bgr888(), true},
      {"one bit a channel", PixelFormat(8, 3, false, true, 1, 1, 1, 2, 1, 0),
       PixelFormat::rgb888(), true},
      // The input's alpha varies the output's: no arithmetic stands for it.
      {"argb2222 keeps its alpha", PixelFormat(8, 8, false, true, 3, 3, 3, 4, 2, 0, 6, 3), kBgra32,
       false},
      {"bgr233 into 10-bit channels", PixelFormat(),
       PixelFormat(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0), false},
  };
  // Every width to 40 and a few around the 32- and 64-pixel steps, each
  // with random and extreme rows and every input value.
  std::vector<int> widths;
  for (int w = 1; w <= 40; w++) widths.push_back(w);
  for (int w : {63, 64, 65, 97, 200}) widths.push_back(w);
  for (const Case& c : cases) {
    for (SimdLevel level : support::simdLevels()) {
      const std::string name = std::string(c.name) + " at " + rfb::simdLevelName(level);
      int wrong = 0, vector = 0;
      for (int width : widths) {
        std::vector<uint8_t> pixels = testRows(width, 1, uint32_t(width));
        for (int i = 0; i < 256; i++) pixels.push_back(static_cast<uint8_t>(i));
        pixels.resize(pixels.size() + (width - pixels.size() % width) % width, 0x5a);
        const Translated t = translateAndCompare(level, c.in, c.out, false, false, pixels, width);
        wrong += t.wrong;
        vector += t.vector;
      }
      EXPECT_EQ(0, wrong) << name;
      EXPECT_EQ(level != SimdLevel::kPortable ? int(widths.size()) : 0, vector) << name;
      EXPECT_EQ(c.arithmetic && level >= SimdLevel::kAvx2, choosesArithmetic(c.in, c.out, level))
          << name;
    }
  }
}

// ---- the arithmetic search ----

TEST(ChannelArithmeticTest, StandsForTheRoundedScaleOfEveryFullChannelWidth) {
  for (int bits = 1; bits <= 8; bits++) {
    const int max = (1 << bits) - 1;
    uint8_t f[256];
    for (int x = 0; x <= max; x++) f[x] = static_cast<uint8_t>((x * 255 + max / 2) / max);
    uint16_t mul = 0, add = 0;
    ASSERT_TRUE(rfb::findChannelArithmetic(f, max, &mul, &add)) << bits << " bits";
    for (int x = 0; x <= max; x++) {
      EXPECT_LE(max * mul + add, 65535) << bits;
      EXPECT_EQ(f[x], (x * mul + add) >> 8) << bits << " bits, value " << x;
    }
  }
}

TEST(ChannelArithmeticTest, AnswersFalseWhereNoLineFits) {
  const uint8_t zigzag[4] = {0, 200, 10, 255};
  uint16_t mul = 0, add = 0;
  EXPECT_FALSE(rfb::findChannelArithmetic(zigzag, 3, &mul, &add));
  // Whatever max the scale has, some widths have no exact line (57 is the
  // first).
  uint8_t f[256];
  for (int x = 0; x <= 57; x++) f[x] = static_cast<uint8_t>((x * 255 + 57 / 2) / 57);
  EXPECT_FALSE(rfb::findChannelArithmetic(f, 57, &mul, &add));
}

TEST(SimdLevelChoiceTest, LevelsAreLoweredToTheSupportedOne) {
  rfb::setActiveSimdLevel(SimdLevel::kPortable);
  EXPECT_EQ(SimdLevel::kPortable, rfb::activeSimdLevel());
  rfb::setActiveSimdLevel(SimdLevel::kAvx512Vnni);  // the highest level
  EXPECT_EQ(rfb::supportedSimdLevel(), rfb::activeSimdLevel());
}

}  // namespace

}  // namespace trans_kernels_test

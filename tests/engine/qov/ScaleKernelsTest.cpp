// The same-format kernels' fast paths against the area-averaging model, at
// every SIMD level the processor has and at the portable level: the 16-bit
// reciprocal forms over every sum they can meet, the copy at equal sizes
// only where averaging gives every value back, and whole images, tiles and
// strided rows for the ratios the row steps take and some they leave to the
// general loops.
#include "qov/ScaleKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ScaleModel.h"
#include "qov/Scaler.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/SimdLevel.h"
#include "support/pixels/SimdLevels.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace scale_kernels_test {

namespace {

using plat::Rect;
using qov::ReciprocalForm;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::SimdLevel;
using scalemodel::Channels;

using support::SimdLevelTest;

// ---- reciprocal forms ----

void expectFormEqualsAverage(uint32_t n, uint32_t g, const ReciprocalForm& f) {
  const uint32_t tmax = 255 * (n / g);
  ASSERT_LE((tmax << f.shiftIn) + f.add, 65535u) << n << "/" << g;
  for (uint32_t t = 0; t <= tmax; t++)
    ASSERT_EQ(qov::reciprocalAverage(n, g, t), f.apply(t)) << n << "/" << g << " at " << t;
}

TEST(ReciprocalFormTest, EqualsTheAverageForEverySumItCanMeet) {
  int found = 0, searched = 0;
  for (uint32_t n = 1; n <= 300; n++) {
    for (uint32_t g = 1; g <= n; g++) {
      if (n % g || n / g > 128) continue;
      ReciprocalForm f;
      searched++;
      if (!qov::findReciprocalForm(n, g, &f)) continue;
      found++;
      expectFormEqualsAverage(n, g, f);
    }
  }
  // Nearly all have one; those without fall back to the general loops.
  EXPECT_GT(found, searched * 9 / 10);
}

TEST(ReciprocalFormTest, TheCommonRatiosHaveForms) {
  // n and its divisor by the other size: 1920 -> 1280, 1080 -> 720, halving,
  // doubling and equal sizes.
  const uint32_t cases[][2] = {{1920, 640},  {1080, 360},  {1920, 960},  {1080, 540},
                               {1920, 1920}, {1080, 1080}, {1920, 1920}, {1366, 683}};
  for (const auto& c : cases) {
    ReciprocalForm f;
    ASSERT_TRUE(qov::findReciprocalForm(c[0], c[1], &f)) << c[0] << "/" << c[1];
    expectFormEqualsAverage(c[0], c[1], f);
  }
}

TEST(ReciprocalFormTest, RefusesSumsBeyondItsLanes) {
  ReciprocalForm f;
  EXPECT_FALSE(qov::findReciprocalForm(129, 1, &f));  // 255 * 129 needs more than 15 bits
  EXPECT_FALSE(qov::findReciprocalForm(10, 3, &f));   // not a divisor
}

// ---- scaling against the model ----

// Values with every bit random, so that bits outside the channels must be
// ignored.
std::vector<uint32_t> randomValues(const PixelFormat& pf, size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> values(n);
  const uint32_t mask = pf.bpp == 32 ? 0xffffffffu : (1u << pf.bpp) - 1;
  for (uint32_t& v : values) v = random() & mask;
  // Every channel at its top and bottom somewhere.
  if (n > 2) {
    values[0] = mask;
    values[1] = 0;
  }
  return values;
}

std::vector<uint32_t> expected(const PixelFormat& pf, const std::vector<uint32_t>& values, int sw,
                               int sh, int dw, int dh) {
  std::vector<Channels> channels;
  for (uint32_t v : values) channels.push_back(scalemodel::fields(pf, v));
  std::vector<uint32_t> out;
  for (const Channels& c : scalemodel::scale(channels, sw, sh, dw, dh))
    out.push_back(scalemodel::packFields(pf, c));
  return out;
}

// Scales the whole source at once, then again in tiles of 9 x 4 into rows
// with a gap; both must equal `want`.
void expectScaled(ManagedPixelBuffer& source, int dw, int dh, const std::vector<uint32_t>& want,
                  const std::string& name) {
  const PixelFormat& pf = source.getPF();
  qov::Scaler scaler;
  scaler.setSource(&source, true);
  scaler.setDestinationSize(dw, dh);
  ManagedPixelBuffer whole(pf, dw, dh);
  int stride = 0;
  scaler.getImage(whole.getPixelsRW(whole.getRect(), &stride), whole.getRect(), stride);
  EXPECT_EQ(want, scalemodel::pixelsOf(whole)) << name << ": whole image";

  const int bytes = pf.bpp / 8, gapped = dw + 3;
  std::vector<uint8_t> tiled(size_t(gapped) * dh * bytes, 0xee);
  for (int y = 0; y < dh; y += 4) {
    for (int x = 0; x < dw; x += 9) {
      const Rect tile(x, y, std::min(x + 9, dw), std::min(y + 4, dh));
      scaler.getImage(&tiled[(size_t(y) * gapped + x) * bytes], tile, gapped);
    }
  }
  int wrong = 0, gapsTouched = 0;
  for (int y = 0; y < dh; y++) {
    for (int x = 0; x < gapped; x++) {
      const uint8_t* p = &tiled[(size_t(y) * gapped + x) * bytes];
      if (x >= dw) {
        for (int i = 0; i < bytes; i++) gapsTouched += p[i] != 0xee;
      } else if (scalemodel::readPixel(pf, p) != want[size_t(y) * dw + x]) {
        wrong++;
      }
    }
  }
  EXPECT_EQ(0, wrong) << name << ": tiles";
  EXPECT_EQ(0, gapsTouched) << name << ": written beyond the rows";
}

// The lowest level whose row steps take a size (kPortable: none do).
constexpr SimdLevel kRowSteps = SimdLevel::kSse2;
constexpr SimdLevel kWholeSums = SimdLevel::kAvx2;
constexpr SimdLevel kNone = SimdLevel::kPortable;

struct SizeCase {
  int sw, sh, dw, dh;
  SimdLevel from;
};

const SizeCase kSizes[] = {
    {384, 6, 256, 4, kRowSteps},     // 1.5x, columns repeating every four
    {192, 24, 128, 16, kRowSteps},   // 1.5x
    {192, 24, 96, 12, kRowSteps},    // halving
    {50, 40, 40, 32, kRowSteps},     // 5/4
    {40, 30, 30, 20, kRowSteps},     // 4/3 across, 1.5x down: pairs do not repeat every four
    {30, 20, 60, 40, kRowSteps},     // doubling
    {30, 20, 45, 30, kRowSteps},     // enlarging by 1.5
    {7, 7, 61, 61, kRowSteps},       // enlarging by 61/7
    {64, 48, 37, 29, kWholeSums},    // columns meeting three source columns
    {96, 12, 32, 4, kWholeSums},     // thirds: three source columns each
    {200, 30, 142, 21, kWholeSums},  // as 1920 to 1366: overlaps beyond a byte
    {400, 30, 283, 21, kWholeSums},  // the same beyond a byte even in units of their divisor
    {131, 14, 200, 20, kWholeSums},  // enlarging with overlaps beyond a byte
    {101, 9, 51, 5, kWholeSums},     // just below halving
    {64, 30, 43, 20, kWholeSums},    // whole sums across, 1.5x down: runs of rows
    {40, 131, 27, 100, kWholeSums},  // rows beyond the 16-bit averages: 32-bit lanes down
    {40, 128, 40, 129, kWholeSums},  // rows of one source row each weigh 128 units
    {61, 7, 7, 61, kNone},           // columns meeting nine source columns
};

TEST_F(SimdLevelTest, SameFormatKernelsMatchTheModelAtEveryLevel) {
  const PixelFormat formats[] = {
      PixelFormat::rgb888(),
      PixelFormat::bgr888(),
      PixelFormat::littleEndianBGRA32(),
      PixelFormat::rgb565(),
      PixelFormat(16, 16, false, true, 31, 63, 31, 0, 5, 11),  // bgr565
      PixelFormat::rgb555(),
      PixelFormat(16, 12, false, true, 15, 15, 15, 8, 4, 0),
  };
  for (const PixelFormat& pf : formats) {
    for (const SizeCase& s : kSizes) {
      const std::vector<uint32_t> values =
          randomValues(pf, size_t(s.sw) * s.sh, uint32_t(s.sw * 31 + s.dw));
      ManagedPixelBuffer source(pf, s.sw, s.sh);
      scalemodel::fillPixels(source, values);
      const std::vector<uint32_t> want = expected(pf, values, s.sw, s.sh, s.dw, s.dh);
      for (SimdLevel level : support::simdLevels()) {
        rfb::setActiveSimdLevel(level);
        const std::string name = std::string(rfb::PixelFormatText(pf).text) + " " +
                                 std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " +
                                 std::to_string(s.dw) + "x" + std::to_string(s.dh) + " at " +
                                 rfb::simdLevelName(level);
        expectScaled(source, s.dw, s.dh, want, name);

        // Whether the row steps took the whole image.
        ManagedPixelBuffer out(pf, s.dw, s.dh);
        int srcStride = 0, dstStride = 0;
        const uint8_t* src = source.getPixelsRW(source.getRect(), &srcStride);
        uint8_t* dst = out.getPixelsRW(out.getRect(), &dstStride);
        const bool fast = qov::scaleSameFormatFast(s.dw, s.dh, dst, dstStride * (pf.bpp / 8), src,
                                                   srcStride * (pf.bpp / 8), pf, 0, 0, 0, 0, s.sw,
                                                   s.sh, s.dw, s.dh, level);
        EXPECT_EQ(s.from != kNone && level >= s.from, fast) << name;
        if (fast) {
          EXPECT_EQ(want, scalemodel::pixelsOf(out)) << name << ": direct";
        }
      }
    }
  }
}

// The source ends where its last row ends: the row steps must not read
// beyond the source rectangle (checked by the address sanitizer build).
TEST_F(SimdLevelTest, RowStepsReadOnlyTheSourceRectangle) {
  for (SimdLevel level : support::simdLevels()) {
    rfb::setActiveSimdLevel(level);
    for (const SizeCase& s : kSizes) {
      if (s.from == kNone) continue;
      const PixelFormat& pf = PixelFormat::rgb888();
      std::vector<uint32_t> values = randomValues(pf, size_t(s.sw) * s.sh, 5);
      std::vector<uint32_t> out(size_t(s.dw) * s.dh, 0);
      const bool fast =
          qov::scaleSameFormatFast(s.dw, s.dh, reinterpret_cast<uint8_t*>(out.data()), s.dw * 4,
                                   reinterpret_cast<const uint8_t*>(values.data()), s.sw * 4, pf, 0,
                                   0, 0, 0, s.sw, s.sh, s.dw, s.dh, level);
      if (!fast) continue;  // the portable level
      EXPECT_EQ(expected(pf, values, s.sw, s.sh, s.dw, s.dh), out)
          << s.sw << "x" << s.sh << " at " << rfb::simdLevelName(level);
    }
  }
}

// The widest steps read each block of columns from one window of pixels,
// masked where the source rectangle ends: random sizes whose columns meet
// up to three source columns (several rows a pass), and sizes whose columns
// repeat every four (one window shape for every block), from a source that
// ends where its last row ends (the address sanitizer build checks the
// reads), and again through tiles, each against the model at every level.
TEST_F(SimdLevelTest, WindowedStepsMatchTheModel) {
  std::mt19937 random(1366);
  std::uniform_int_distribution<int> side(8, 90);
  const PixelFormat formats[] = {PixelFormat::rgb888(), PixelFormat::littleEndianBGRA32()};
  // Ratios whose columns repeat every four: source and destination units.
  const int repeating[][2] = {{3, 2}, {4, 3}, {5, 4}, {3, 4}, {2, 3}, {1, 2}, {6, 5}};
  for (int round = 0; round < 200; round++) {
    const PixelFormat& pf = formats[round % 2];
    int dw = side(random), dh = side(random), sw, sh;
    if (round % 2) {
      // From just above the destination's size to just below twice it.
      sw = dw + 1 + static_cast<int>(random() % static_cast<uint32_t>(dw - 1));
      sh = round % 3 ? dh + 1 + static_cast<int>(random() % static_cast<uint32_t>(dh - 1))
                     : std::max(1, dh / 2 + static_cast<int>(random() % 7));
    } else {
      const int* r = repeating[random() % 7];
      const int units = 4 + static_cast<int>(random() % 40);
      sw = r[0] * units;
      dw = r[1] * units;
      sh = std::max(1, dh * r[0] / r[1] + static_cast<int>(random() % 3) - 1);
    }
    const std::vector<uint32_t> values = randomValues(pf, size_t(sw) * sh, uint32_t(round));
    const std::vector<uint32_t> want = expected(pf, values, sw, sh, dw, dh);
    for (SimdLevel level : support::simdLevels()) {
      rfb::setActiveSimdLevel(level);
      const std::string name = std::to_string(sw) + "x" + std::to_string(sh) + " -> " +
                               std::to_string(dw) + "x" + std::to_string(dh) + " at " +
                               rfb::simdLevelName(level);
      std::vector<uint32_t> out(size_t(dw) * dh, 0);
      if (qov::scaleSameFormatFast(dw, dh, reinterpret_cast<uint8_t*>(out.data()), dw * 4,
                                   reinterpret_cast<const uint8_t*>(values.data()), sw * 4, pf, 0,
                                   0, 0, 0, sw, sh, dw, dh, level)) {
        ASSERT_EQ(want, out) << name;
      }
      ManagedPixelBuffer source(pf, sw, sh);
      scalemodel::fillPixels(source, values);
      expectScaled(source, dw, dh, want, name);
    }
  }
}

// Wide rows whose overlaps reach 2^14 units and beyond: the widest steps
// split each weight into bytes below that and keep 16-bit weights above;
// both against the model at every level.
TEST_F(SimdLevelTest, WholeSumsOfLargeOverlapsMatchTheModel) {
  const SizeCase cases[] = {
      {16300, 3, 16200, 2, kWholeSums},  // overlaps up to 16200 units
      {16500, 3, 16400, 2, kWholeSums},  // overlaps up to 16400 units
  };
  const PixelFormat& pf = PixelFormat::rgb888();
  for (const SizeCase& s : cases) {
    const std::vector<uint32_t> values = randomValues(pf, size_t(s.sw) * s.sh, uint32_t(s.sw));
    const std::vector<uint32_t> want = expected(pf, values, s.sw, s.sh, s.dw, s.dh);
    for (SimdLevel level : support::simdLevels()) {
      rfb::setActiveSimdLevel(level);
      const std::string name =
          std::to_string(s.sw) + " -> " + std::to_string(s.dw) + " at " + rfb::simdLevelName(level);
      std::vector<uint32_t> out(size_t(s.dw) * s.dh, 0);
      const bool fast =
          qov::scaleSameFormatFast(s.dw, s.dh, reinterpret_cast<uint8_t*>(out.data()), s.dw * 4,
                                   reinterpret_cast<const uint8_t*>(values.data()), s.sw * 4, pf, 0,
                                   0, 0, 0, s.sw, s.sh, s.dw, s.dh, level);
      EXPECT_EQ(level >= s.from, fast) << name;
      if (fast) {
        EXPECT_EQ(want, out) << name;
      }
    }
  }
}

// A source of random pixels of a case's size, and the model's scaled image.
struct RandomImage {
  RandomImage(const PixelFormat& pf, const SizeCase& c, uint32_t seed)
      : values(randomValues(pf, size_t(c.sw) * c.sh, seed)),
        source(pf, c.sw, c.sh),
        want(expected(pf, values, c.sw, c.sh, c.dw, c.dh)) {
    scalemodel::fillPixels(source, values);
  }
  std::vector<uint32_t> values;
  ManagedPixelBuffer source;
  std::vector<uint32_t> want;
};

// The widest steps scale runs of destination rows that read up to three
// source rows at once, no row of averages stored, where no source row falls
// in two runs: runs of two rows from three source rows, of one row from two,
// of up to four rows from three, two and one, last runs cut short by the
// height, widths that end in masked windows and single columns, the two
// passes' forms alike (with an add, without) and different, a ratio whose
// runs would share rows (rows of averages instead), and the same runs after
// columns averaged with whole sums (one byte a weight and two). Each as a
// whole and in parts that start and end within runs and columns, both
// formats of the widest steps, against the model at every level; nothing
// outside a part is written.
TEST_F(SimdLevelTest, RunsOfRowsMatchTheModel) {
  const SizeCase cases[] = {
      {96, 30, 64, 20, kRowSteps},     // 3:2 down both ways: two rows from three
      {99, 11, 66, 22, kRowSteps},     // rows doubled, the last run cut short; columns left over
      {96, 40, 48, 20, kRowSteps},     // halving: a row from two, forms without an add
      {96, 30, 64, 40, kRowSteps},     // rows enlarged by 4/3: four rows from three
      {96, 20, 64, 40, kRowSteps},     // rows doubled: four rows from two
      {48, 10, 64, 40, kRowSteps},     // columns enlarged by 4/3, rows by 4: four rows from one
      {96, 40, 64, 20, kRowSteps},     // 1.5x across, halved down: the passes' forms differ
      {96, 25, 64, 20, kRowSteps},     // 5:4 down: runs would share source rows
      {1920, 9, 1280, 6, kRowSteps},   // a frame's width
      {64, 30, 43, 20, kWholeSums},    // whole sums across (as 640 to 426), 3:2 down
      {64, 40, 43, 20, kWholeSums},    // the same, halved down
      {64, 10, 43, 40, kWholeSums},    // the same, rows by 4
      {400, 11, 283, 22, kWholeSums},  // weights beyond a byte in units, the last run cut short
  };
  const Rect parts[] = {
      {0, 1, 0, 0}, {5, 3, 1, 1}, {17, 2, 3, 2}};  // margins left, top, right, bottom
  const PixelFormat formats[] = {PixelFormat::rgb888(), PixelFormat::littleEndianBGRA32()};
  for (const PixelFormat& pf : formats) {
    for (const SizeCase& c : cases) {
      RandomImage image(pf, c, uint32_t(c.sw * 13 + c.sh));
      const std::vector<uint32_t>& values = image.values;
      const std::vector<uint32_t>& want = image.want;
      for (SimdLevel level : support::simdLevels()) {
        rfb::setActiveSimdLevel(level);
        const std::string name = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " +
                                 std::to_string(c.dw) + "x" + std::to_string(c.dh) + " " +
                                 rfb::PixelFormatText(pf).text + " at " + rfb::simdLevelName(level);
        std::vector<uint32_t> out(size_t(c.dw) * c.dh, 0);
        const bool fast =
            qov::scaleSameFormatFast(c.dw, c.dh, reinterpret_cast<uint8_t*>(out.data()), c.dw * 4,
                                     reinterpret_cast<const uint8_t*>(values.data()), c.sw * 4, pf,
                                     0, 0, 0, 0, c.sw, c.sh, c.dw, c.dh, level);
        EXPECT_EQ(level >= c.from, fast) << name;
        if (fast) {
          EXPECT_EQ(want, out) << name;
        }
        qov::Scaler scaler;
        scaler.setSource(&image.source, true);
        scaler.setDestinationSize(c.dw, c.dh);
        for (const Rect& margins : parts) {
          const Rect part(margins.tl.x, margins.tl.y, c.dw - margins.br.x, c.dh - margins.br.y);
          std::vector<uint32_t> scaled(size_t(c.dw) * c.dh, 0xeeeeeeee);
          scaler.getImage(&scaled[size_t(part.tl.y) * c.dw + part.tl.x], part, c.dw);
          int wrong = 0, outside = 0;
          for (int y = 0; y < c.dh; y++) {
            for (int x = 0; x < c.dw; x++) {
              const uint32_t got = scaled[size_t(y) * c.dw + x];
              if (part.contains(plat::Point(x, y)))
                wrong += got != want[size_t(y) * c.dw + x];
              else
                outside += got != 0xeeeeeeee;
            }
          }
          EXPECT_EQ(0, wrong) << name << " in " << plat::RectText(part).text;
          EXPECT_EQ(0, outside) << name << " around " << plat::RectText(part).text;
        }
      }
    }
  }
}

// A full-HD frame to 1366x768, as 45 rows of it to 32 (one period of its
// rows): columns weighing beyond a byte even in units of their divisor, a
// rounding half beyond 7 bits, rows that meet two and three source rows
// with a form that adds; the whole image and a part that starts and ends
// inside blocks of columns and between rows, in both layouts, against the
// model at every level.
TEST_F(SimdLevelTest, AFullHdFrameTo1366x768MatchesTheModel) {
  const SizeCase c = {1920, 45, 1366, 32, kWholeSums};
  const Rect part(37, 3, 1301, 29);
  for (const PixelFormat& pf : {PixelFormat::rgb888(), PixelFormat::littleEndianBGRA32()}) {
    RandomImage image(pf, c, 1366);
    for (SimdLevel level : support::simdLevels()) {
      rfb::setActiveSimdLevel(level);
      const std::string name =
          rfb::PixelFormatText(pf).text + std::string(" at ") + rfb::simdLevelName(level);
      std::vector<uint32_t> out(size_t(c.dw) * c.dh, 0);
      const bool fast =
          qov::scaleSameFormatFast(c.dw, c.dh, reinterpret_cast<uint8_t*>(out.data()), c.dw * 4,
                                   reinterpret_cast<const uint8_t*>(image.values.data()), c.sw * 4,
                                   pf, 0, 0, 0, 0, c.sw, c.sh, c.dw, c.dh, level);
      EXPECT_EQ(level >= c.from, fast) << name;
      if (fast) {
        EXPECT_TRUE(image.want == out) << name;
      }
      qov::Scaler scaler;
      scaler.setSource(&image.source, true);
      scaler.setDestinationSize(c.dw, c.dh);
      // The model's pixels inside the part, the filler around it.
      std::vector<uint32_t> scaled(size_t(c.dw) * c.dh, 0xeeeeeeee), wantPart = scaled;
      scaler.getImage(&scaled[size_t(part.tl.y) * c.dw + part.tl.x], part, c.dw);
      for (int y = part.tl.y; y < part.br.y; y++) {
        const size_t row = size_t(y) * c.dw;
        std::copy(image.want.begin() + row + part.tl.x, image.want.begin() + row + part.br.x,
                  wantPart.begin() + row + part.tl.x);
      }
      EXPECT_TRUE(wantPart == scaled) << name << " in " << plat::RectText(part).text;
    }
  }
}

// Destinations of kStreamedBytes and more are streamed past the caches in
// whole 64-byte lines, the rest of each row written as usual: an enlargement with
// whole sums in both layouts, and a reduction as 1920 to 1366 whose rows
// meet two and three source rows (the steps that combine three rows), in
// one; small sources for the model's sake, into rows with a gap after
// each, so that every row starts at another place in a line, against the
// model at every level; the gaps are not written.
TEST_F(SimdLevelTest, StreamedDestinationsMatchTheModel) {
  struct Case {
    SizeCase size;
    int layouts;
  };
  const Case cases[] = {{{917, 140, 1400, 200, kWholeSums}, 2},
                        {{1920, 270, 1366, 192, kWholeSums}, 1}};
  const PixelFormat layouts[] = {PixelFormat::rgb888(), PixelFormat::littleEndianBGRA32()};
  for (const Case& streamed : cases) {
    const SizeCase& c = streamed.size;
    const int stride = c.dw + 3;  // pixels
    ASSERT_GE(size_t(c.dw) * c.dh * 4, qov::kStreamedBytes);
    for (int layout = 0; layout < streamed.layouts; layout++) {
      const PixelFormat& pf = layouts[layout];
      RandomImage image(pf, c, uint32_t(c.dw));
      for (SimdLevel level : support::simdLevels()) {
        rfb::setActiveSimdLevel(level);
        const std::string name = std::to_string(c.sw) + " -> " + std::to_string(c.dw) + " " +
                                 rfb::PixelFormatText(pf).text + " at " + rfb::simdLevelName(level);
        std::vector<uint32_t> out(size_t(stride) * c.dh, 0xeeeeeeee);
        const bool fast =
            qov::scaleSameFormatFast(c.dw, c.dh, reinterpret_cast<uint8_t*>(out.data()), stride * 4,
                                     reinterpret_cast<const uint8_t*>(image.values.data()),
                                     c.sw * 4, pf, 0, 0, 0, 0, c.sw, c.sh, c.dw, c.dh, level);
        EXPECT_EQ(level >= c.from, fast) << name;
        if (!fast) continue;
        int wrong = 0, gapsTouched = 0;
        for (int y = 0; y < c.dh; y++) {
          for (int x = 0; x < stride; x++) {
            const uint32_t got = out[size_t(y) * stride + x];
            if (x < c.dw)
              wrong += got != image.want[size_t(y) * c.dw + x];
            else
              gapsTouched += got != 0xeeeeeeee;
          }
        }
        EXPECT_EQ(0, wrong) << name;
        EXPECT_EQ(0, gapsTouched) << name;
      }
    }
  }
}

// Each path keeps the setup of its last call per thread and works it out
// again when the geometry, layout or level changes: calls on one thread
// that go back and forth between sizes, paths (16-bit averages and whole
// sums), layouts of the same size, a part of the image and levels, each
// against the model.
TEST_F(SimdLevelTest, KeptSetupsFollowEveryChangeOfCall) {
  struct Call {
    int sw, sh, dw, dh;
    PixelFormat pf;
    bool rightHalf;  // only the right half of the scaled image
  };
  const PixelFormat rgb888 = PixelFormat::rgb888(), rgb565 = PixelFormat::rgb565();
  const Call calls[] = {
      {96, 24, 64, 16, rgb888, false},  // 16-bit averages
      {60, 20, 40, 10, rgb888, false},  // the same path, other sizes
      {96, 24, 64, 16, rgb888, false},  // back to the first
      {64, 48, 37, 29, rgb888, false},  // whole sums
      {96, 24, 64, 16, rgb888, false},  // 16-bit averages again
      {96, 24, 64, 16, rgb565, false},  // the same sizes in 16-bit pixels
      {96, 24, 64, 16, rgb888, true},   // a part of the image
      {64, 48, 37, 29, rgb565, false},  // whole sums in 16-bit pixels
      {64, 48, 37, 29, rgb888, true},   // a part, whole sums
      {96, 24, 64, 16, rgb888, false},
  };
  const std::vector<SimdLevel> levels = support::simdLevels();
  for (SimdLevel level : {levels.back(), levels[levels.size() > 2 ? 2 : 0], levels.back()}) {
    rfb::setActiveSimdLevel(level);
    int index = 0;
    for (const Call& c : calls) {
      const std::string name = std::to_string(index++) + " at " + rfb::simdLevelName(level);
      const std::vector<uint32_t> values =
          randomValues(c.pf, size_t(c.sw) * c.sh, uint32_t(c.sw * 7 + index));
      ManagedPixelBuffer source(c.pf, c.sw, c.sh);
      scalemodel::fillPixels(source, values);
      const std::vector<uint32_t> want = expected(c.pf, values, c.sw, c.sh, c.dw, c.dh);
      qov::Scaler scaler;
      scaler.setSource(&source, true);
      scaler.setDestinationSize(c.dw, c.dh);
      ManagedPixelBuffer out(c.pf, c.dw, c.dh);
      int stride = 0;
      const Rect part(c.rightHalf ? c.dw / 2 : 0, 0, c.dw, c.dh);
      uint8_t* at = out.getPixelsRW(part, &stride);
      scaler.getImage(at, part, stride);
      const std::vector<uint32_t> got = scalemodel::pixelsOf(out);
      int wrong = 0;
      for (int y = part.tl.y; y < part.br.y; y++)
        for (int x = part.tl.x; x < part.br.x; x++)
          wrong += got[size_t(y) * c.dw + x] != want[size_t(y) * c.dw + x];
      EXPECT_EQ(0, wrong) << name;
    }
  }
}

// Averaging n units of one value gives it back only up to some n (the first
// failure is 33157 units of 255): equal sizes are copied only where they
// do, and follow the arithmetic beyond.
TEST_F(SimdLevelTest, EqualSizesCopyOnlyWhereAveragingGivesEveryValueBack) {
  int firstFailure = 0;
  for (uint32_t n = 1; n <= 65535 && !firstFailure; n++)
    for (uint32_t v = 0; v <= 255 && !firstFailure; v++)
      if (qov::reciprocalAverage(n, 1, v * n) != v) firstFailure = int(n);
  ASSERT_EQ(33157, firstFailure);

  const int n = firstFailure;
  const uint32_t across = qov::reciprocalAverage(uint32_t(n), 1, 255u * uint32_t(n));
  ASSERT_EQ(254u, across);
  for (SimdLevel level : support::simdLevels()) {
    rfb::setActiveSimdLevel(level);
    ManagedPixelBuffer source(PixelFormat::rgb888(), n, 1);
    scalemodel::fillPixels(source, std::vector<uint32_t>(size_t(n), 0xffffffff));
    qov::Scaler scaler;
    scaler.setSource(&source, true);
    scaler.setDestinationSize(n, 1);
    std::vector<uint32_t> out(static_cast<size_t>(n));
    scaler.getImage(out.data(), Rect(0, 0, n, 1));
    EXPECT_EQ(std::vector<uint32_t>(size_t(n), across << 16 | across << 8 | across), out)
        << rfb::simdLevelName(level);
  }
}

#if defined(__x86_64__)
// Which processor state components are in use (XGETBV with ECX 1); false
// where the processor cannot tell.
bool stateInUse(uint64_t* inUse) {
  uint32_t a, b, c, d;
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
  if (a < 0xd) return false;
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
  if (!(c & (1u << 27))) return false;  // the system enables XGETBV
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xd), "c"(1));
  if (!(a & (1u << 2))) return false;  // XGETBV with ECX 1
  __asm__ volatile("xgetbv" : "=a"(a), "=d"(d) : "c"(1));
  *inUse = a | uint64_t(d) << 32;
  return true;
}

// The upper halves of ymm0-15 and the upper 256 bits of zmm0-15: state a
// kernel must clear before returning, or every legacy SSE instruction the
// caller runs afterwards pays for it.
constexpr uint64_t kUpperVectorState = (1u << 2) | (1u << 6);

TEST_F(SimdLevelTest, EveryPathReturnsWithTheUpperVectorStateClean) {
  uint64_t inUse = 0;
  if (!stateInUse(&inUse)) GTEST_SKIP() << "the processor does not tell which state is in use";
  const PixelFormat formats[] = {PixelFormat::rgb888(), PixelFormat::rgb565()};
  for (const PixelFormat& pf : formats) {
    for (const SizeCase& s : kSizes) {
      ManagedPixelBuffer source(pf, s.sw, s.sh);
      scalemodel::fillPixels(source, randomValues(pf, size_t(s.sw) * s.sh, 7));
      ManagedPixelBuffer out(pf, s.dw, s.dh);
      int srcStride = 0, dstStride = 0;
      const uint8_t* src = source.getPixelsRW(source.getRect(), &srcStride);
      uint8_t* dst = out.getPixelsRW(out.getRect(), &dstStride);
      for (SimdLevel level : support::simdLevels()) {
        rfb::setActiveSimdLevel(level);
        qov::scaleSameFormatFast(s.dw, s.dh, dst, dstStride * (pf.bpp / 8), src,
                                 srcStride * (pf.bpp / 8), pf, 0, 0, 0, 0, s.sw, s.sh, s.dw, s.dh,
                                 level);
        ASSERT_TRUE(stateInUse(&inUse));
        EXPECT_EQ(0u, inUse & kUpperVectorState)
            << rfb::PixelFormatText(pf).text << " " << s.sw << "x" << s.sh << " -> " << s.dw
            << "x" << s.dh << " at " << rfb::simdLevelName(level);
      }
    }
  }
}
#endif

}  // namespace

}  // namespace scale_kernels_test

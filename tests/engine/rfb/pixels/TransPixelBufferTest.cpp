// The translating buffer: its choice of translation for each pair of
// formats, and every source format translated into every destination format
// against the per-pixel reference of the colour formulas.
#include "rfb/pixels/TransPixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rfb/pixels/ColourCube.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "support/pixels/PixelReference.h"

namespace {

using plat::Point;
using plat::Rect;
using rfb::Colour;
using rfb::ColourWithAlpha;
using rfb::PixelFormat;
using rfb::TransPixelBuffer;

// Source pixels in test-owned memory at a non-zero origin, with rows wider
// than the buffer.
class MemoryBuffer : public rfb::FullFramePixelBuffer {
 public:
  // Fills the pixels from a seeded generator, so every run translates the same bytes; the seed
  // argument lets tests pick different contents.
  MemoryBuffer(const PixelFormat& pf_, const Rect& r, rfb::ColourMap* cm, uint32_t seed)
      : rfb::FullFramePixelBuffer(pf_, r, cm) {
    // Five pixels of padding per row mean that stepping rows by the width instead of the stride
    // lands on the wrong pixels.
    stride = r.width() + 5;
    // Sized in bytes: stride pixels per row, times rows, times bytes per pixel. For example, the
    // 17 by 9 source of checkTranslation in rgb888 takes 22 * 9 * 4 = 792 bytes.
    memory_.resize(static_cast<size_t>(stride) * r.height() * bytesPerPixel());
    std::mt19937 random(seed);
    for (uint8_t& b : memory_) b = static_cast<uint8_t>(random());
    // Every channel at its extremes somewhere.
    memset(memory_.data(), 0xff, 2 * static_cast<size_t>(bytesPerPixel()));
    // The next two pixels are all zero bits. With the two all-ones pixels before them, each
    // channel meets both its lowest and its highest value.
    memset(memory_.data() + 2 * bytesPerPixel(), 0, 2 * static_cast<size_t>(bytesPerPixel()));
    // Points the base class at the owned memory, which the buffer reads through; memory_ must not
    // be resized after this.
    data = memory_.data();
  }
  // The tests pass points inside getRect(), such as (6, 4) in a source whose rectangle starts at
  // (5, 3).
  uint8_t* at(const Point& p) { return pixelAddress(p); }

 private:
  std::vector<uint8_t> memory_;
};

// 200 entries, so that some 8-bit indices fall outside the map.
class SourceMap : public rfb::ManagedColourMap {
 public:
  // Seed 7 fixes the colours, so the buffer and the reference see the same map on every run.
  SourceMap() {
    resize(200);
    std::mt19937 random(7);
    for (int i = 0; i < 200; i++)
      setColour(i, Colour(random() % 256, random() % 256, random() % 256));
    setColour(3, Colour(0, 0, 0));  // a duplicate of the colour outside the map
  }
};

using pixref::Path;

// The reference has fewer paths than the buffer has translations. kSimple and kIndex both count as
// Path::kSimple, kRGB and kRGBShift as Path::kChannel, and any other value as Path::kCube.
Path pathOf(TransPixelBuffer::Translation t) {
  switch (t) {
    case TransPixelBuffer::kPassThrough:
      return Path::kPassThrough;
    case TransPixelBuffer::kSimple:
    case TransPixelBuffer::kIndex:
      return Path::kSimple;
    case TransPixelBuffer::kRGB:
    case TransPixelBuffer::kRGBShift:
      return Path::kChannel;
    default:
      return Path::kCube;
  }
}

// One case for checkTranslation. A null limit or outputMap means the buffer is given none.
struct Translation {
  PixelFormat in, out;
  bool economy = false;
  const PixelFormat* limit = nullptr;
  rfb::ColourMap* outputMap = nullptr;
};

// Translates a rectangle inside the source into a buffer with a row gap and
// compares every byte, gaps included, with the reference. Returns the
// number of wrong pixels (reported once).
int checkTranslation(const Translation& s, const std::string& name) {
  SourceMap map;
  // Rect takes two corners, so the source spans x 5 to 22 and y 3 to 12: a 17 by 9 area away from
  // the origin.
  MemoryBuffer source(s.in, Rect(5, 3, 22, 12), &map, 11);
  TransPixelBuffer trans(s.economy);
  trans.setPF(s.out);
  if (s.limit) trans.setLimitFormat(*s.limit);
  if (s.outputMap) trans.setColourMap(s.outputMap);
  // Attached last, after the output format, limit and map are set, so all of them are known when
  // the translation is chosen.
  trans.setSource(&source);

  // The reference decides on its own which path the formats call for. The last argument only says
  // whether an output map was given.
  const Path path =
      pixref::translationPath(s.in, s.out, s.economy, s.limit, s.outputMap != nullptr);
  EXPECT_EQ(static_cast<int>(path), static_cast<int>(pathOf(trans.translation()))) << name;

  // One pixel in from the source's left, top and right edges and reaching its bottom edge: 15 by 8
  // pixels.
  const Rect r(6, 4, 21, 12);
  const int outBytes = s.out.bpp / 8;
  // Three spare pixels at the end of every output row, which getImage must leave untouched.
  const int stride = r.width() + 3;
  // 0xa5 marks unwritten bytes. expected starts as the same copy, so the gaps compare equal only
  // if getImage never writes into them.
  std::vector<uint8_t> got(static_cast<size_t>(stride) * r.height() * outBytes, 0xa5);
  std::vector<uint8_t> expected = got;
  // The stride is in pixels, matching the (y * stride + x) * outBytes indexing below.
  trans.getImage(got.data(), r, stride);

  for (int y = 0; y < r.height(); y++) {
    for (int x = 0; x < r.width(); x++) {
      const uint8_t* in = source.at(Point(r.tl.x + x, r.tl.y + y));
      // Each expected pixel comes from the reference on the path chosen above. It uses the source
      // map and whatever map the buffer answers with, which on the cube path is the cube the
      // buffer built.
      pixref::writePixel(
          s.out, &expected[(size_t(y) * stride + x) * outBytes],
          pixref::translatedValue(path, s.in, &map, s.out, trans.getColourMap(), s.limit, in));
    }
  }
  int wrong = 0;
  // Steps one output pixel at a time over the whole vector, so the row gaps are compared too.
  for (size_t i = 0; i < got.size(); i += outBytes)
    if (memcmp(&got[i], &expected[i], outBytes) != 0) wrong++;
  EXPECT_EQ(0, wrong) << name << ": pixels differ from the reference";
  return wrong;
}

// Every pair from the reference's format lists, each with economy off and on.
TEST(TransPixelBufferTest, EverySourceFormatIntoEveryDestinationFormat) {
  for (const pixref::NamedFormat& in : pixref::sourceFormats()) {
    for (const pixref::NamedFormat& out : pixref::destinationFormats()) {
      for (bool economy : {false, true}) {
        Translation s;
        s.in = in.pf;
        s.out = out.pf;
        s.economy = economy;
        checkTranslation(s, in.name + " -> " + out.name + (economy ? " (economy)" : ""));
      }
    }
  }
}

// Every kind of format validation accepts, as input into the application's
// format and a few others of each kind, and as output from a few inputs:
// none may stop the module, and every pixel must match the reference.
TEST(TransPixelBufferTest, EveryValidFormatTranslatesBothWays) {
  const std::vector<pixref::NamedFormat> sweep = pixref::validFormatSweep();
  const std::vector<pixref::NamedFormat> outputs = {
      {"bgra32", PixelFormat::littleEndianBGRA32()},
      {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
      {"rgb888in24be", PixelFormat(24, 24, true, true, 255, 255, 255, 16, 8, 0)},
      {"pal8in16", PixelFormat(16, 8, false, false, 0, 0, 0, 0, 0, 0)},
  };
  const std::vector<pixref::NamedFormat> inputs = {
      {"pal8", PixelFormat::colourMap8()},
      {"pal8in16be", PixelFormat(16, 8, true, false, 0, 0, 0, 0, 0, 0)},
      {"rgb565", PixelFormat::rgb565()},
      {"rgba32be", PixelFormat::bigEndianRGBA32()},
  };
  // Economy changes only what 16-bit true-colour inputs go through.
  auto check = [](const pixref::NamedFormat& in, const pixref::NamedFormat& out) {
    const bool economyMatters = in.pf.trueColour && in.pf.bpp == 16;
    for (bool economy : {false, true}) {
      // For any other input the economy run would repeat the plain one, so it is skipped.
      if (economy && !economyMatters) continue;
      Translation s;
      s.in = in.pf;
      s.out = out.pf;
      s.economy = economy;
      checkTranslation(s, in.name + " -> " + out.name + (economy ? " (economy)" : ""));
    }
  };
  for (const pixref::NamedFormat& f : sweep) {
    // An invalid format would abort the module (see the death test). This stops the test first and
    // names the format.
    ASSERT_TRUE(f.pf.depthAndBppAreValid()) << f.name;
    for (const pixref::NamedFormat& out : outputs) check(f, out);
    for (const pixref::NamedFormat& in : inputs) check(in, f);
  }
}

TEST(TransPixelBufferTest, LimitFormatsQuantiseTheColours) {
  // Depth 12 in a 16-bit pixel, 4 bits per channel. As a limit it cuts each channel to 16 levels.
  const PixelFormat rgb444(16, 12, false, true, 15, 15, 15, 8, 4, 0);
  // 8 bits per channel, like the outputs it is paired with. The last case expects such a limit to
  // keep pass-through.
  const PixelFormat rgb888in32wide(32, 32, false, true, 255, 255, 255, 16, 8, 0);
  struct Case {
    const char* name;
    PixelFormat in, out;
    bool economy;
    PixelFormat limit;
  } cases[] = {
      {"equal 32-bit formats, shallower limit", PixelFormat::rgb888(), PixelFormat::rgb888(), false,
       rgb444},
      {"equal 16-bit formats, shallower limit", PixelFormat::rgb565(), PixelFormat::rgb565(), false,
       rgb444},
      {"16-bit channel tables through a limit", PixelFormat::rgb565(), PixelFormat::rgb888(), true,
       rgb444},
      {"colour map through a limit", PixelFormat::colourMap8(), PixelFormat::rgb888(), false,
       rgb444},
      {"limit as deep as the output: pass-through", PixelFormat::rgb888(), PixelFormat::rgb888(),
       false, rgb888in32wide},
  };
  for (const Case& c : cases) {
    Translation s;
    s.in = c.in;
    s.out = c.out;
    s.economy = c.economy;
    // Points into cases, which outlives the check.
    s.limit = &c.limit;
    checkTranslation(s, c.name);
  }
}

// A colour-map limit has no channels to quantise to, so equal rgb888 formats still pass through.
TEST(TransPixelBufferTest, AColourMapLimitIsIgnored) {
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb888());
  trans.setLimitFormat(PixelFormat::colourMap8());
  SourceMap map;
  MemoryBuffer source(PixelFormat::rgb888(), Rect(0, 0, 4, 4), &map, 1);
  trans.setSource(&source);
  EXPECT_EQ(TransPixelBuffer::kPassThrough, trans.translation());
}

// A map of its own for the output: true-colour inputs go through the cube
// and then the map's nearest entry to the cube cell's colour.
TEST(TransPixelBufferTest, OutputColourMapOfItsOwn) {
  // One output map shared by every input, so every case is searched among the same 200 colours.
  SourceMap outputMap;
  for (const pixref::NamedFormat& in : pixref::sourceFormats()) {
    for (bool economy : {false, true}) {
      SourceMap map;
      MemoryBuffer source(in.pf, Rect(0, 0, 9, 5), &map, 3);
      TransPixelBuffer trans(economy);
      trans.setPF(PixelFormat::colourMap8());
      trans.setColourMap(&outputMap);
      trans.setSource(&source);
      // A map given to the buffer replaces the cube it would otherwise build.
      ASSERT_EQ(&outputMap, trans.getColourMap());
      const Path path =
          pixref::translationPath(in.pf, PixelFormat::colourMap8(), economy, nullptr, true);
      EXPECT_EQ(static_cast<int>(path), static_cast<int>(pathOf(trans.translation()))) << in.name;
      // The cube the buffer built: n = 6 for depth 8.
      rfb::ColourCube cube(6, 6, 6);
      std::vector<uint8_t> got(45);
      trans.getImage(got.data(), source.getRect());
      for (int i = 0; i < 45; i++) {
        const uint8_t* p = source.at(Point(i % 9, i / 9));
        uint32_t expected;
        // pixelOf with the cube as the map gives the cell index, and lookup turns that index back
        // into the cell's colour. The cell colour, not the source colour, is what the output map's
        // nearest-entry search sees.
        if (path == Path::kCube) {
          Colour cell;
          cube.lookup(static_cast<int>(pixref::pixelOf(
                          PixelFormat::colourMap8(), &cube,
                          pixref::colourOf(in.pf, nullptr, pixref::readPixel(in.pf, p)))),
                      &cell);
          expected = pixref::pixelOf(PixelFormat::colourMap8(), &outputMap,
                                     ColourWithAlpha(cell.r, cell.g, cell.b, 255));
        } else {
          expected = pixref::translatedValue(path, in.pf, &map, PixelFormat::colourMap8(),
                                             &outputMap, nullptr, p);
        }
        // colourMap8 writes one byte per pixel, so got[i] is pixel i of the 9 by 5 source in row
        // order.
        ASSERT_EQ(expected, got[i]) << in.name << " pixel " << i;
      }
    }
  }
}

TEST(TransPixelBufferTest, CubeLevelsFollowTheOutputDepth) {
  // Each n is the largest whose n * n * n cells fit in 2 to the power of the depth. For depth 5,
  // 32 entries hold 3 * 3 * 3 = 27 but not 4 * 4 * 4 = 64.
  const int levels[] = {2, 2, 3, 4, 5, 6};  // depths 3 to 8
  MemoryBuffer source(PixelFormat::rgb888(), Rect(0, 0, 2, 2), nullptr, 1);
  for (int depth = 3; depth <= 8; depth++) {
    TransPixelBuffer trans;
    trans.setPF(PixelFormat(8, depth, false, false, 0, 0, 0, 0, 0, 0));
    trans.setSource(&source);
    const int n = levels[depth - 3];
    ASSERT_NE(nullptr, trans.getColourMap());
    EXPECT_TRUE(trans.getColourMap()->isOrthogonal());
    // The cubes hold 8, 8, 27, 64, 125 and 216 entries for depths 3 to 8.
    EXPECT_EQ(n * n * n, trans.getColourMap()->size()) << "depth " << depth;
  }
}

TEST(TransPixelBufferTest, PassThroughReadsTheSourceItself) {
  MemoryBuffer source(PixelFormat::rgb888(), Rect(2, 2, 10, 10), nullptr, 1);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb888());
  trans.setSource(&source);
  EXPECT_EQ(source.getRect(), trans.getRect());
  int stride = 0, sourceStride = 0;
  const Rect r(3, 4, 6, 8);
  // Equal formats hand out the source's own pixels: the same address and the same stride.
  EXPECT_EQ(source.getPixelsR(r, &sourceStride), trans.getPixelsR(r, &stride));
  EXPECT_EQ(sourceStride, stride);
  EXPECT_EQ(nullptr, trans.getColourMap());  // the source's, which has none
}

TEST(TransPixelBufferTest, TranslatedPixelsAreTranslatedAfreshOnEveryRead) {
  MemoryBuffer source(PixelFormat::rgb888(), Rect(0, 0, 4, 3), nullptr, 1);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::bigEndianRGBA32());
  trans.setSource(&source);
  // Red 0x12, green 0x34 and blue 0x56 in rgb888.
  source.setPixel(Point(1, 1), 0x00123456);
  int stride = 0;
  const uint8_t* pixels = trans.getPixelsR(Rect(1, 1, 3, 3), &stride);
  // The translated pixels come back in a buffer as wide as the requested rectangle, 2 pixels, not
  // at the source's stride.
  EXPECT_EQ(2, stride);
  const uint8_t first[4] = {0x12, 0x34, 0x56, 0xff};  // big-endian RGBA
  EXPECT_EQ(0, memcmp(first, pixels, 4));
  // The second read must show this change, so translated pixels are not kept between reads.
  source.setPixel(Point(1, 1), 0x00abcdef);
  pixels = trans.getPixelsR(Rect(1, 1, 3, 3), &stride);
  const uint8_t second[4] = {0xab, 0xcd, 0xef, 0xff};
  EXPECT_EQ(0, memcmp(second, pixels, 4));
}

TEST(TransPixelBufferTest, EmptyRectanglesWriteNothing) {
  MemoryBuffer source(PixelFormat::rgb565(), Rect(0, 0, 4, 4), nullptr, 1);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb888());
  trans.setSource(&source);
  // 16 bytes, room for four rgb888 pixels.
  uint8_t out[16];
  memset(out, 0x5a, sizeof out);
  // x1 equals x2, so the width is 0. The next rectangle has a height of 0.
  trans.getImage(out, Rect(1, 1, 1, 3));
  trans.getImage(out, Rect(1, 2, 3, 2));
  for (uint8_t b : out) EXPECT_EQ(0x5a, b);
}

// Detaching keeps the tables, so re-attaching a source of the same format
// translates with the colours they were built from; updateColourMapEntries
// makes the next attach rebuild them.
TEST(TransPixelBufferTest, TablesSurviveDetachingUntilColoursChange) {
  rfb::ManagedColourMap map;
  map.resize(2);
  map.setColour(1, Colour(255, 0, 0));
  MemoryBuffer source(PixelFormat::colourMap8(), Rect(0, 0, 1, 1), &map, 1);
  // Index 1 of the map, which is red.
  source.setPixel(Point(0, 0), 1);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb888());
  trans.setSource(&source);
  uint32_t out = 0;
  trans.getImage(&out, source.getRect());
  EXPECT_EQ(0x00ff0000u, out);

  // Detaching empties the visible area but keeps the chosen translation.
  trans.setSource(nullptr);
  EXPECT_EQ(0, trans.width());
  EXPECT_EQ(0, trans.height());
  EXPECT_EQ(TransPixelBuffer::kSimple, trans.translation());
  map.setColour(1, Colour(0, 0, 255));
  trans.setSource(&source);
  trans.getImage(&out, source.getRect());
  EXPECT_EQ(0x00ff0000u, out) << "same format: tables reused";

  trans.setSource(nullptr);
  // A null receiver still marks the colours as changed, so the next attach rebuilds the tables
  // from the blue entry.
  trans.updateColourMapEntries(0, 0, nullptr);
  trans.setSource(&source);
  trans.getImage(&out, source.getRect());
  EXPECT_EQ(0x000000ffu, out);
}

TEST(TransPixelBufferTest, ChangingTheOutputFormatRebuilds) {
  MemoryBuffer source(PixelFormat::rgb888(), Rect(0, 0, 1, 1), nullptr, 1);
  // Red 0xff, green 0x80, blue 0.
  source.setPixel(Point(0, 0), 0x00ff8000);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb888());
  trans.setSource(&source);
  EXPECT_EQ(TransPixelBuffer::kPassThrough, trans.translation());
  trans.setPF(PixelFormat::bgr888());
  // Changing the format while attached chooses again at once. The same channel sizes in other
  // positions give kRGBShift.
  EXPECT_EQ(TransPixelBuffer::kRGBShift, trans.translation());
  uint32_t out = 0;
  trans.getImage(&out, source.getRect());
  // bgr888 puts blue in the high byte: blue 0xff, green 0x80 and red 0 read as 0x000080ff.
  EXPECT_EQ(0x000080ffu, out);
  trans.setPF(PixelFormat::rgb565());
  // Channels of different sizes give kRGB.
  EXPECT_EQ(TransPixelBuffer::kRGB, trans.translation());
}

TEST(TransPixelBufferTest, ChangesWhileDetachedRebuildAtTheNextAttach) {
  MemoryBuffer source(PixelFormat::rgb565(), Rect(0, 0, 1, 1), nullptr, 1);
  // Red at its 5-bit maximum, with green and blue 0.
  source.setPixel(Point(0, 0), 0xf800);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::rgb888());
  trans.setSource(&source);
  trans.setSource(nullptr);
  // Set while detached, so nothing is rebuilt until the source is attached again.
  trans.setPF(PixelFormat::rgb222());
  trans.setSource(&source);
  uint32_t out = 0;
  trans.getImage(&out, source.getRect());
  // Red 3 at shift 4 is 0x30. Only one byte is written, so the upper bytes of out keep their 0.
  EXPECT_EQ(0x30u, out) << "an 8-bit pixel, not a 32-bit one";

  SourceMap outputMap;
  trans.setSource(nullptr);
  trans.setPF(PixelFormat::colourMap8());
  trans.setSource(&source);
  // Without a map of its own, a true-colour source into colourMap8 gets the buffer's cube.
  EXPECT_NE(&outputMap, trans.getColourMap());
  trans.setSource(nullptr);
  trans.setColourMap(&outputMap);
  trans.setSource(&source);
  out = 0;
  trans.getImage(&out, source.getRect());
  // The source pixel is pure red, searched for in outputMap.
  EXPECT_EQ(pixref::pixelOf(PixelFormat::colourMap8(), &outputMap, {255, 0, 0, 255}), out);
}

TEST(TransPixelBufferTest, ColourMapsAnswerOutputMapThenCubeThenSource) {
  SourceMap sourceMap, outputMap;
  MemoryBuffer mapped(PixelFormat::colourMap8(), Rect(0, 0, 2, 2), &sourceMap, 1);
  MemoryBuffer trueColour(PixelFormat::rgb888(), Rect(0, 0, 2, 2), nullptr, 1);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::colourMap8());
  trans.setSource(&mapped);
  // A mapped source into a map format keeps the source's map.
  EXPECT_EQ(&sourceMap, trans.getColourMap());
  trans.setSource(&trueColour);
  // A true-colour source switches the answer to the built cube.
  EXPECT_TRUE(trans.getColourMap()->isOrthogonal());
  trans.setColourMap(&outputMap);
  // A map given while a source is attached takes over at once.
  EXPECT_EQ(&outputMap, trans.getColourMap());
}

// Records the arguments of the last call and counts the calls, so a test can see whether and how
// the receiver was told.
class Receiver : public TransPixelBuffer::ColourMapReceiver {
 public:
  void setColourMapEntries(int first_, int count_, rfb::ColourMap* cm_) override {
    first = first_;
    count = count_;
    cm = cm_;
    calls++;
  }
  // -1 marks values that no call has set yet.
  int first = -1, count = -1, calls = 0;
  rfb::ColourMap* cm = nullptr;
};

TEST(TransPixelBufferTest, ColourMapReceiversHearOfColourMapOutputsOnly) {
  MemoryBuffer source(PixelFormat::rgb888(), Rect(0, 0, 2, 2), nullptr, 1);
  TransPixelBuffer trans;
  trans.setPF(PixelFormat::colourMap8());
  trans.setSource(&source);
  Receiver receiver;
  // A count of 0 stands for everything from first to the end of the map.
  trans.updateColourMapEntries(10, 0, &receiver);
  EXPECT_EQ(1, receiver.calls);
  EXPECT_EQ(10, receiver.first);
  EXPECT_EQ(216 - 10, receiver.count);  // the rest of the cube
  EXPECT_EQ(trans.getColourMap(), receiver.cm);
  // A non-zero count is passed on unchanged.
  trans.updateColourMapEntries(1, 5, &receiver);
  EXPECT_EQ(5, receiver.count);

  // A true-colour output has no map to announce, so the call count stays at 1.
  trans.setPF(PixelFormat::rgb888());
  trans.updateColourMapEntries(0, 0, &receiver);
  EXPECT_EQ(2, receiver.calls);
}

TEST(TransPixelBufferDeathTest, InvalidFormatsStopTheModule) {
  // Depth 8 in a 12-bit pixel. The assertion named below checks the input format.
  MemoryBuffer source(PixelFormat(12, 8, false, true, 7, 7, 3, 5, 2, 0), Rect(0, 0, 1, 1), nullptr,
                      1);
  EXPECT_DEATH(
      {
        TransPixelBuffer trans;
        trans.setPF(PixelFormat::rgb888());
        trans.setSource(&source);
      },
      "Assertion 'inPF.depthAndBppAreValid\\(\\)' failed");
  MemoryBuffer good(PixelFormat::rgb888(), Rect(0, 0, 1, 1), nullptr, 1);
  // Red with a maximum of 255 at shift 30 would need bits 30 to 37 of a 32-bit pixel. The
  // assertion named below checks the output format.
  EXPECT_DEATH(
      {
        TransPixelBuffer trans;
        trans.setPF(PixelFormat(32, 24, false, true, 255, 255, 255, 30, 8, 0));
        trans.setSource(&good);
      },
      "Assertion 'pf.depthAndBppAreValid\\(\\)' failed");
}

}  // namespace

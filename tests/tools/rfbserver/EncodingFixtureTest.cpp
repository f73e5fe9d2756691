// Small hand-computed fixtures per encoding: the exact bytes of rectangles,
// Hextile tiles and TRLE/ZRLE tiles of every kind, pseudo-encodings and the
// other server messages.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;

// Full-intensity primaries and white. In the 3-3-2 format they become R8, G8, B8 and W8.
constexpr uint32_t kRed = rgb(255, 0, 0);
constexpr uint32_t kGreen = rgb(0, 255, 0);
constexpr uint32_t kBlue = rgb(0, 0, 255);
constexpr uint32_t kWhite = rgb(255, 255, 255);
// Their pixel values in the 8-bit 3-3-2 format.
constexpr int R8 = 0xE0, G8 = 0x1C, B8 = 0x03, W8 = 0xFF;

// Builds a w x h image from colours listed row by row, left to right. colours must hold w*h
// values.
Image imageOf(int w, int h, std::initializer_list<uint32_t> colours) {
  Image img(w, h);
  auto it = colours.begin();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, *it++);
  return img;
}

// The bytes of one update holding `spec` over `image`, the session's client
// format being pf.
Bytes update(const PixelFormat& pf, const Image& image, const RectSpec& spec) {
  // A fresh session per call, default apart from the pixel format, so no palette or other state
  // from an earlier update carries over.
  ServerConfig c;
  c.pixelFormat = pf;
  MemoryTransport t;
  ServerSession s(c, &t, &t);
  // SetImage puts the test image into the session's framebuffer before the rectangle is encoded.
  s.run({step::SetImage{image}});
  return s.buildUpdate({spec});
}

// Builds the bytes ahead of a one-rectangle update: message type 0, padding, a count of 1, then x,
// y, w and h as big-endian U16s and the encoding as a big-endian S32.
Bytes header(int x, int y, int w, int h, int32_t e) {
  // The unsigned cast gives negative pseudo-encodings their two's-complement bytes before
  // shifting. For example, -223 becomes FF FF FF 21.
  uint32_t u = static_cast<uint32_t>(e);
  return B()({0, 0, 0, 1})({x >> 8, x & 255, y >> 8, y & 255, w >> 8, w & 255, h >> 8, h & 255})(
      {static_cast<int>(u >> 24), static_cast<int>((u >> 16) & 255),
       static_cast<int>((u >> 8) & 255), static_cast<int>(u & 255)});
}

TEST(EncodingFixtureTest, Raw2x2InEachPixelFormat) {
  const Image img = imageOf(2, 2, {kRed, kGreen, kBlue, kWhite});
  struct Case {
    const char* name;
    PixelFormat pf;
    Bytes pixels;
  };
  // This is rgb888 with only the byte order switched. Red's 0xFF moves from byte 2 to byte 1 of
  // the 4-byte pixel.
  PixelFormat bgr888be = PixelFormat::rgb888();
  bgr888be.bigEndian = true;
  // Each case lists the four pixels in image order. For example, rgb565 red is 0xF800, sent as F8
  // 00 big-endian and 00 F8 little-endian.
  const Case cases[] = {
      {"rgb888 little-endian", PixelFormat::rgb888(),
       B()({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0})},
      {"rgb888 big-endian", bgr888be,
       B()({0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF})},
      {"rgb565 big-endian", PixelFormat::rgb565(true),
       B()({0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xFF, 0xFF})},
      {"rgb565 little-endian", PixelFormat::rgb565(false),
       B()({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF})},
      {"rgb332", PixelFormat::rgb332(), B()({R8, G8, B8, W8})},
      {"colour map (default cube)", PixelFormat::colourMap8(), B()({0xE0, 0x1C, 0x03, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raw is encoding 0 and has no sub-header, so each update is the header followed by the
    // pixels.
    EXPECT_EQ(dump(update(c.pf, img, RectSpec::pixels(encoding::kRaw, Rect{0, 0, 2, 2}))),
              dump(B()(header(0, 0, 2, 2, 0))(c.pixels)));
  }
}

// In a colour-map format, pixel values are indices into the entries the server last sent, not into
// the default cube.
TEST(EncodingFixtureTest, ColourMapFormatsUseTheEntriesTheServerSent) {
  ServerConfig c;
  c.pixelFormat = PixelFormat::colourMap8();
  MemoryTransport t;
  ServerSession s(c, &t, &t);
  s.run({step::SetImage{imageOf(2, 1, {kRed, kGreen})},
         step::ColourMap{7, {{0, 0xFFFF, 0}, {0xFFFF, 0, 0}}}});
  // SetColourMapEntries: type 1, padding, first colour 7 as U16, count 2 as U16, then each entry's
  // red, green and blue as U16s.
  EXPECT_EQ(dump(t.takeOutput()),
            dump(B()({1, 0, 0, 7, 0, 2})({0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0})));
  // Red maps to 8 and green to 7, the entries holding those colours.
  EXPECT_EQ(dump(s.buildUpdate({RectSpec::pixels(encoding::kRaw, Rect{0, 0, 2, 1})})),
            dump(B()(header(0, 0, 2, 1, 0))({8, 7})));
}

TEST(EncodingFixtureTest, CopyRectAndRRE) {
  // 4 x 2: blue except red at (1,0)-(2,0) and green at (3,1).
  const Image img = imageOf(4, 2, {kBlue, kRed, kRed, kBlue, kBlue, kBlue, kBlue, kGreen});
  const PixelFormat pf = PixelFormat::rgb332();
  // CopyRect (encoding 1) of the 2x1 area at (2,1) from (0,0). Its body is only the source x and y
  // as U16s.
  EXPECT_EQ(dump(update(pf, img, RectSpec::copy(Rect{2, 1, 2, 1}, 0, 0))),
            dump(B()(header(2, 1, 2, 1, 1))({0, 0, 0, 0})));
  // RRE (encoding 2): a U32 subrectangle count, the background pixel, then each subrectangle's
  // pixel followed by x, y, w and h as U16s. Blue covers the most pixels and is the background;
  // red and green become the 2 subrectangles.
  EXPECT_EQ(dump(update(pf, img, RectSpec::pixels(encoding::kRRE, Rect{0, 0, 4, 2}))),
            dump(B()(header(0, 0, 4, 2, 2))({0, 0, 0, 2})({B8})  // count, background
                 ({R8, 0, 1, 0, 0, 0, 2, 0, 1})                  // red 2x1 at 1,0
                 ({G8, 0, 3, 0, 1, 0, 1, 0, 1})));               // green 1x1 at 3,1
}

// kinds forces a tile kind on each tile in order, and an empty list leaves every choice to the
// encoder. tiles is the Hextile body expected after the rectangle header.
struct HextileCase {
  const char* name;
  Image image;
  std::vector<HextileTile> kinds;
  Bytes tiles;
};

TEST(EncodingFixtureTest, OneHextileTileOfEachKind) {
  const PixelFormat pf = PixelFormat::rgb332();
  // A 20-pixel width is cut into a 16-wide tile and a 4-wide tile, so the second tile shows what
  // carries over from the first.
  Image twoTiles(20, 4, kBlue);  // a 16 x 4 tile and a 4 x 4 tile
  Image twoMono = twoTiles;
  twoMono.set(0, 0, kRed);
  twoMono.set(16, 0, kRed);
  Image mono(4, 4, kBlue);
  mono.set(2, 0, kRed);
  mono.set(3, 0, kRed);
  mono.set(1, 2, kRed);
  Image coloured(4, 4, kBlue);
  coloured.set(0, 0, kRed);
  coloured.set(3, 3, kGreen);
  // Each first byte is a mask: 1 raw, 2 background, 4 foreground, 8 subrectangles, 16 coloured
  // subrectangles. Each subrectangle is x<<4|y, then (w-1)<<4|(h-1). For example, mono's red pair
  // at (2,0), 2x1, gives 0x20 0x10. A forced raw tile drops the kept colours, so the next tile
  // sends its background again.
  const HextileCase cases[] = {
      {"background only (2)", Image(4, 4, kBlue), {}, B()({2, B8})},
      {"background carried over (0)", twoTiles, {}, B()({2, B8})({0})},
      {"foreground subrectangles (2|4|8)",
       mono,
       {},
       B()({0x0E, B8, R8, 2})({0x20, 0x10})({0x12, 0x00})},
      {"colours carried, subrectangles only (8)",
       twoMono,
       {},
       B()({0x0E, B8, R8, 1, 0x00, 0x00})({0x08, 1, 0x00, 0x00})},
      {"coloured subrectangles (2|8|16)",
       coloured,
       {},
       B()({0x1A, B8, 2})({R8, 0x00, 0x00})({G8, 0x33, 0x00})},
      {"raw when smaller (1)",
       imageOf(2, 2, {kRed, kGreen, kBlue, kWhite}),
       {},
       B()({1, R8, G8, B8, W8})},
      {"forced raw, then colours sent again",
       twoTiles,
       {HextileTile::Raw, HextileTile::Auto},
       B()({1})(Bytes(64, B8))({2, B8})},
      {"forced coloured for one colour",
       mono,
       {HextileTile::Coloured},
       B()({0x1A, B8, 2})({R8, 0x20, 0x10})({R8, 0x12, 0x00})},
  };
  for (const HextileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rectangle covers the whole image, so its tiles are exactly those each case describes.
    const Rect r{0, 0, c.image.width(), c.image.height()};
    EncodeOptions o;
    o.hextileTiles = c.kinds;
    // Hextile is encoding 5.
    EXPECT_EQ(dump(update(pf, c.image, RectSpec::pixels(encoding::kHextile, r, o))),
              dump(B()(header(0, 0, r.w, r.h, 5))(c.tiles)));
  }
}

// Checks which bytes of a pixel CompactPixel keeps. Under MaskFit, a 32-bit pixel whose channel
// bits fit in three bytes is cut to those three, chosen by shift and byte order; other cases keep
// more, and a 16-bit pixel stays as sent.
TEST(EncodingFixtureTest, CompactPixelVariants) {
  struct Case {
    const char* name;
    PixelFormat pf;
    CompactPixelRule rule;
    Bytes red;
  };
  PixelFormat be = PixelFormat::rgb888();
  be.bigEndian = true;
  PixelFormat high = PixelFormat::rgb888();
  // Shifts of 24, 16 and 8 put the channels in the top three bytes, so the low byte is the one
  // dropped.
  high.redShift = 24;
  high.greenShift = 16;
  high.blueShift = 8;
  PixelFormat highBe = high;
  highBe.bigEndian = true;
  PixelFormat depth32 = PixelFormat::rgb888();
  // Depth 32 with the same shifts separates the two rules: MaskFit still takes three bytes, while
  // Published keeps all four.
  depth32.depth = 32;
  const Case cases[] = {
      {"low bytes, little-endian: first three", PixelFormat::rgb888(), CompactPixelRule::MaskFit,
       B()({0, 0, 0xFF})},
      {"low bytes, big-endian: last three", be, CompactPixelRule::MaskFit, B()({0xFF, 0, 0})},
      {"high bytes, little-endian: last three", high, CompactPixelRule::MaskFit, B()({0, 0, 0xFF})},
      {"high bytes, big-endian: first three", highBe, CompactPixelRule::MaskFit, B()({0xFF, 0, 0})},
      {"with alpha: four bytes", PixelFormat::rgbaBytes(), CompactPixelRule::MaskFit,
       B()({0xFF, 0, 0, 0xFF})},
      {"depth 32, mask rule: three", depth32, CompactPixelRule::MaskFit, B()({0, 0, 0xFF})},
      {"depth 32, published rule: four", depth32, CompactPixelRule::Published,
       B()({0, 0, 0xFF, 0})},
      {"16 bits: two bytes as on the wire", PixelFormat::rgb565(true), CompactPixelRule::MaskFit,
       B()({0xF8, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireBuffer out;
    // PixelTranslator turns kRed into the format's pixel value, and CompactPixel appends that
    // value in its cut form.
    CompactPixel(c.pf, c.rule).append(out, PixelTranslator(c.pf, nullptr).pixel(kRed));
    EXPECT_EQ(dump(out.bytes()), dump(c.red));
  }
  // A colour-map pixel is its index, in the low bits: the mask rule always
  // keeps the byte holding it, whatever the byte order and the (meaningless)
  // channel fields say.
  PixelFormat map32 = PixelFormat::colourMap8();
  // The colour-map format widened to 32 bits per pixel.
  map32.bpp = 32;
  PixelFormat map32Be = map32;
  map32Be.bigEndian = true;
  PixelFormat map32High = map32;
  // A red field at shift 24 claims bits in the top byte. With those bits counted, the value no
  // longer fits three bytes, so all four are sent.
  map32High.redMax = 255;
  map32High.redShift = 24;
  const Case maps[] = {
      {"colour map, little-endian: first three", map32, CompactPixelRule::MaskFit,
       B()({0x05, 0, 0})},
      {"colour map, big-endian: last three", map32Be, CompactPixelRule::MaskFit, B()({0, 0, 0x05})},
      {"colour map, channel fields in the top byte: four", map32High, CompactPixelRule::MaskFit,
       B()({0x05, 0, 0, 0})},
      {"colour map, published rule: four", map32Be, CompactPixelRule::Published,
       B()({0, 0, 0, 0x05})},
  };
  for (const Case& c : maps) {
    SCOPED_TRACE(c.name);
    WireBuffer out;
    // Appends the value 5 directly, without a translator, as a colour-map index.
    CompactPixel(c.pf, c.rule).append(out, 5);
    EXPECT_EQ(dump(out.bytes()), dump(c.red));
  }
  PixelFormat pf24 = PixelFormat::rgb888();
  pf24.bpp = 24;
  // A 24-bit-per-pixel format is refused at construction.
  EXPECT_THROW(CompactPixel(pf24, CompactPixelRule::MaskFit), std::invalid_argument);
}

// The expected bytes follow this rule: length-1 is written as bytes of 255 until a final byte
// below 255. For example, 515 gives 514 = 255 + 255 + 4, and 256 gives 255 then 0.
TEST(EncodingFixtureTest, RunLengths) {
  const std::pair<size_t, Bytes> cases[] = {
      {1, B()({0})}, {255, B()({254})}, {256, B()({255, 0})}, {515, B()({255, 255, 4})}};
  for (const auto& c : cases) {
    WireBuffer out;
    appendRunLength(out, c.first);
    EXPECT_EQ(dump(out.bytes()), dump(c.second)) << c.first;
  }
}

// Tiles in sequence on one encoder, so kept palettes carry over as they do
// in the client's decoder.
struct TileStep {
  // kind is the tile kind forced for the step, where Auto leaves the choice to the encoder. bytes
  // is the exact expected tile.
  const char* name;
  Image image;
  TrleTile kind;
  Bytes bytes;
};

std::vector<TileStep> tileSequence() {
  // Seventeen colours whose 3-3-2 values are 0, 13, 26, ... 208: the first
  // sixteen along the top row of a 16 x 2 tile, the last filling the second.
  Image seventeen(16, 2);
  // Seventeen colours are more than 4-bit indices can address, so the expected tile gives each
  // pixel a whole index byte.
  Bytes packed17 = B()({17});
  Bytes indices;
  for (int i = 0; i < 17; ++i) {
    // v is the 3-3-2 value the colour must translate to.
    const uint32_t v = static_cast<uint32_t>(i * 13);
    // Expands v's fields to 8-bit channels: bits 7-5 red and 4-2 green scaled by 255/7, bits 1-0
    // blue scaled by 255/3. For i = 1, v = 13 gives red 0, green 3 → 109 and blue 1 → 85.
    const uint32_t c = rgb(((v >> 5) & 7) * 255 / 7, ((v >> 2) & 7) * 255 / 7, (v & 3) * 255 / 3);
    if (i < 16)
      seventeen.set(i, 0, c);
    else
      seventeen.fill(Rect{0, 1, 16, 1}, c);
    packed17.push_back(static_cast<uint8_t>(v));
    // Sixteen indices for the top row, one per colour, then 16 copies of index 16 for the second
    // row.
    indices.insert(indices.end(), i < 16 ? 1 : 16, static_cast<uint8_t>(i));
  }
  // The expected tile is 17, then the 17 palette values, then the 32 index bytes.
  packed17.insert(packed17.end(), indices.begin(), indices.end());
  // Order matters, because each step depends on the palette the previous steps left kept. For
  // example, solid blue leaves a one-entry palette that the next solid tile reuses with a bare
  // 127. A 5-wide packed row of indices 0 1 1 0 0 gives 0x60.
  return {
      {"reuse with nothing kept is raw (127)", imageOf(2, 1, {kRed, kGreen}),
       TrleTile::ReusedPackedPalette, B()({127, R8, G8})},
      {"reuse with nothing kept is plain runs (129)", imageOf(2, 1, {kRed, kRed}),
       TrleTile::ReusedPaletteRle, B()({129, R8, 1})},
      {"raw (0)", imageOf(2, 1, {kRed, kGreen}), TrleTile::Raw, B()({0, R8, G8})},
      {"solid (1)", Image(2, 2, kBlue), TrleTile::Auto, B()({1, B8})},
      {"solid again reuses the one-entry palette (127)", Image(3, 1, kBlue), TrleTile::Auto,
       B()({127})},
      {"packed, 2 entries, 5 wide: top five bits", imageOf(5, 1, {kRed, kBlue, kBlue, kRed, kRed}),
       TrleTile::PackedPalette, B()({2, R8, B8, 0x60})},
      {"packed palette reused (127)", imageOf(2, 2, {kBlue, kRed, kRed, kRed}),
       TrleTile::ReusedPackedPalette, B()({127, 0x80, 0x00})},
      {"raw tile keeps the palette", imageOf(1, 1, {kWhite}), TrleTile::Raw, B()({0, W8})},
      {"packed reuse after the raw tile", imageOf(2, 1, {kRed, kBlue}),
       TrleTile::ReusedPackedPalette, B()({127, 0x40})},
      {"packed, 3 entries: two bits", imageOf(3, 1, {kRed, kGreen, kBlue}), TrleTile::PackedPalette,
       B()({3, R8, G8, B8, 0x18})},
      {"packed, 17 entries: a byte each", seventeen, TrleTile::PackedPalette, packed17},
      {"plain runs (128)", imageOf(4, 1, {kRed, kRed, kRed, kBlue}), TrleTile::PlainRle,
       B()({128, R8, 2, B8, 0})},
      {"palette runs (130)", imageOf(4, 1, {kRed, kRed, kRed, kBlue}), TrleTile::PaletteRle,
       B()({130, R8, B8, 0x80, 2, 0x01})},
      {"palette runs reused (129)", imageOf(4, 1, {kBlue, kBlue, kRed, kRed}),
       TrleTile::ReusedPaletteRle, B()({129, 0x81, 1, 0x80, 1})},
      {"runs cross rows", imageOf(2, 2, {kRed, kRed, kRed, kBlue}), TrleTile::PlainRle,
       B()({128, R8, 2, B8, 0})},
  };
}

// One encoder serves all steps, so the palette kept from one tile is there for the next.
TEST(EncodingFixtureTest, OneTrleTileOfEachKind) {
  const PixelFormat pf = PixelFormat::rgb332();
  const CompactPixel cp(pf, CompactPixelRule::MaskFit);
  const PixelTranslator tr(pf, nullptr);
  TrleEncoder enc(16);
  for (const TileStep& s : tileSequence()) {
    SCOPED_TRACE(s.name);
    WireBuffer out;
    const Rect r{0, 0, s.image.width(), s.image.height()};
    // No step's image exceeds 16 pixels either way, so each is one tile, and {s.kind} forces its
    // kind.
    enc.encodeRect(tr.pixels(s.image, r), r.w, r.h, cp, {s.kind}, out);
    EXPECT_EQ(dump(out.bytes()), dump(s.bytes));
  }
}

TEST(EncodingFixtureTest, AutomaticTileChoiceTakesTheSmallestForm) {
  // With 3-byte pixels, the size of each form depends heavily on how many pixels it spells out.
  const PixelFormat pf = PixelFormat::rgb888();  // 3-byte compact pixels
  const CompactPixel cp(pf, CompactPixelRule::MaskFit);
  const PixelTranslator tr(pf, nullptr);
  struct Case {
    const char* name;
    Image image;
    int subencoding;
  };
  Image stripes(16, 16, kBlue);
  for (int y = 0; y < 16; y += 2) stripes.fill(Rect{0, y, 16, 1}, kRed);
  Image noise(4, 4);
  // Sixteen distinct colours in 16 pixels, so any palette is as large as the raw pixels
  // themselves.
  for (int i = 0; i < 16; ++i) noise.set(i % 4, i / 4, rgb(i * 16, 255 - i * 7, i * 3));
  Image longRun(16, 16, kGreen);
  // Green except three different greys on the last row: four colours, nearly all in one run. The
  // expected 132 is 128 plus 4 palette entries, just as 130 is 128 plus 2.
  for (int i = 0; i < 3; ++i) longRun.set(i * 5, 15, rgb(i, i, i));
  const Case cases[] = {
      {"alternating rows: packed", stripes, 2},
      {"every pixel different: raw", noise, 0},
      {"long runs of four colours: palette runs", longRun, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrleEncoder enc(16);
    WireBuffer out;
    const Rect r{0, 0, c.image.width(), c.image.height()};
    enc.encodeRect(tr.pixels(c.image, r), r.w, r.h, cp, {}, out);
    // Only the first byte, the subencoding, is checked.
    EXPECT_EQ(out.bytes()[0], c.subencoding);
  }
}

// Forced kinds the tile cannot take must throw: Solid on two colours, a packed palette on one
// colour, and reuse of a kept palette that lacks the tile's colours.
TEST(EncodingFixtureTest, ForcedTileKindsTheContentCannotTakeAreRefused) {
  const PixelFormat pf = PixelFormat::rgb332();
  const CompactPixel cp(pf, CompactPixelRule::MaskFit);
  const PixelTranslator tr(pf, nullptr);
  const Image two = imageOf(2, 1, {kRed, kGreen});
  const Rect r{0, 0, 2, 1};
  TrleEncoder enc(16);
  WireBuffer out;
  EXPECT_THROW(enc.encodeRect(tr.pixels(two, r), 2, 1, cp, {TrleTile::Solid}, out),
               std::invalid_argument);
  EXPECT_THROW(
      enc.encodeRect(tr.pixels(Image(2, 1, kRed), r), 2, 1, cp, {TrleTile::PackedPalette}, out),
      std::invalid_argument);
  // Leaves a one-entry blue palette kept, so reusing it for red and green must then be refused.
  enc.encodeRect(tr.pixels(Image(2, 1, kBlue), r), 2, 1, cp, {TrleTile::Solid}, out);
  EXPECT_THROW(enc.encodeRect(tr.pixels(two, r), 2, 1, cp, {TrleTile::ReusedPaletteRle}, out),
               std::invalid_argument);
}

TEST(EncodingFixtureTest, TrleRectangleIsCutIntoSixteenPixelTiles) {
  // 17 x 1 of one colour: a solid 16 x 1 tile, then the 1 x 1 tile reuses it.
  Bytes bytes = update(PixelFormat::rgb332(), Image(17, 1, kGreen),
                       RectSpec::pixels(encoding::kTRLE, Rect{0, 0, 17, 1}));
  // TRLE is encoding 15. The 17x1 rectangle becomes a solid 16x1 tile (1, G8), and the 1x1 tile
  // reuses that palette with a bare 127.
  EXPECT_EQ(dump(bytes), dump(B()(header(0, 0, 17, 1, 15))({1, G8})({127})));
}

TEST(EncodingFixtureTest, PseudoEncodingsAndServerMessages) {
  const PixelFormat pf = PixelFormat::rgb332();
  // Cursor: red, clear / clear, blue; hotspot (1, 0).
  const Image cursor = imageOf(2, 2, {kRed, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0), kBlue});
  // Cursor (-239): x and y carry the hotspot. The body is the pixels, with clear ones as 0, then a
  // mask of 1-byte rows where 1 marks a shown pixel: "1 0" gives 0x80 and "0 1" gives 0x40.
  EXPECT_EQ(dump(update(pf, Image(1, 1), RectSpec::cursorShape(cursor, 1, 0))),
            dump(B()(header(1, 0, 2, 2, -239))({R8, 0, 0, B8})({0x80, 0x40})));
  // Cursor with alpha, Raw inside: bytes R, G, B, A premultiplied.
  const Image alpha = imageOf(1, 2, {kRed, rgb(200, 100, 50, 128)});
  // Alpha cursor (-311): a U32 inner encoding (0 = Raw), then R, G, B and A per pixel,
  // premultiplied: 200·128/255, 100·128/255 and 50·128/255 come out as 100, 50 and 25.
  EXPECT_EQ(
      dump(update(pf, Image(1, 1), RectSpec::alphaCursor(alpha, 0, 1, encoding::kRaw))),
      dump(B()(header(0, 1, 1, 2, -311))({0, 0, 0, 0})({0xFF, 0, 0, 0xFF})({100, 50, 25, 128})));
  // DesktopSize (-223) has no body; 800 x 600 travel in the width and height fields.
  EXPECT_EQ(dump(update(pf, Image(1, 1), RectSpec::desktopSize(800, 600))),
            dump(header(0, 0, 800, 600, -223)));

  MemoryTransport t;
  ServerSession s(ServerConfig{}, &t, &t);
  s.run({step::Bell{}, step::CutText{"hello"}, step::Update{{}, std::nullopt}});
  // Bell is a lone type 2. ServerCutText is type 3, 3 padding bytes, a U32 length of 5, then the
  // text. An update with no rectangles is type 0, padding and a count of 0.
  EXPECT_EQ(dump(t.output()), dump(B()({2})({3, 0, 0, 0, 0, 0, 0, 5})("hello")({0, 0, 0, 0})));
}

TEST(EncodingFixtureTest, DesktopSizeResizesTheSourceImage) {
  MemoryTransport t;
  ServerConfig c;
  c.width = 4;
  c.height = 4;
  ServerSession s(c, &t, &t);
  s.framebuffer().fill(Rect{0, 0, 4, 4}, kRed);
  // Resizing to 6x2 keeps the pixels where the old and new areas overlap.
  s.sendUpdate({RectSpec::desktopSize(6, 2)});
  EXPECT_EQ(s.framebuffer().width(), 6);
  EXPECT_EQ(s.framebuffer().height(), 2);
  // (3,1) lies in both the old 4x4 area and the new 6x2 area, so it keeps the red fill.
  EXPECT_EQ(s.framebuffer().at(3, 1), kRed);
  // Rows 2 and 3 no longer exist, so a 4x4 rectangle is refused.
  EXPECT_THROW(s.sendUpdate({RectSpec::pixels(encoding::kRaw, Rect{0, 0, 4, 4})}),
               std::invalid_argument);
}

TEST(EncodingFixtureTest, CopyRectMovesTheSourceImageToo) {
  MemoryTransport t;
  ServerConfig c;
  c.width = 4;
  c.height = 1;
  ServerSession s(c, &t, &t);
  s.run({step::SetImage{imageOf(4, 1, {kRed, kGreen, kBlue, kWhite})}});
  // The copy changes the session's framebuffer as well: (0,0)-(1,0) lands on (2,0)-(3,0).
  s.sendUpdate({RectSpec::copy(Rect{2, 0, 2, 1}, 0, 0)});
  EXPECT_EQ(s.framebuffer().at(2, 0), kRed);
  EXPECT_EQ(s.framebuffer().at(3, 0), kGreen);
}

// A large update leaves as its rectangles are encoded, a small one in one
// write; either way the bytes are the update's.
TEST(EncodingFixtureTest, ALargeUpdateLeavesInPiecesWithTheSameBytes) {
  struct Case {
    int rows;       // of 256 x 1 raw rectangles: 1036 bytes each with its header
    size_t writes;  // expected writes, one each time 256 KiB or more are held
  } cases[] = {{10, 1}, {253, 1}, {254, 1}, {255, 2}, {600, 3}};
  ServerConfig c;
  c.width = 256;
  c.height = 600;
  // The update header is 4 bytes. The case values fit a write each time 262144 bytes or more are
  // held, plus one for any remainder. 253 rows give 262112 bytes, one write at the end. 254 rows
  // give 263148, reaching the limit on the last rectangle, still one write. 255 rows give two. 600
  // rows write at rows 254 and 508, then the remaining 92.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    std::vector<RectSpec> rects;
    for (int y = 0; y < k.rows; ++y)
      rects.push_back(RectSpec::pixels(encoding::kRaw, Rect{0, y, 256, 1}));
    MemoryTransport t;
    ServerSession sent(c, &t, &t);
    // A second session, used only through buildUpdate, to produce the expected bytes.
    ServerSession built(c, &t, &t);
    sent.sendUpdate(rects);
    // writeSizes has one entry per write.
    EXPECT_EQ(t.writeSizes().size(), k.writes);
    // However the update was split, the bytes written must be the whole update as buildUpdate
    // builds it.
    EXPECT_TRUE(t.output() == built.buildUpdate(rects));
  }
}

}  // namespace
}  // namespace rfbserver

/*
 * Reference pixel arithmetic for checking the engine's translation. readPixel and writePixel move
 * values between memory and the format's own order, colourOf and pixelOf go between pixel values
 * and 8-bit colours, and channelConvert rescales channels directly. translationPath picks, from
 * the two formats, which of these routes a translating buffer takes, and translatedValue replays
 * that route for one pixel so a test can compare the buffer's output with it. The three format
 * lists supply the formats the tests sweep over.
 */
#include "support/pixels/PixelReference.h"

#include "rfb/pixels/ColourCube.h"

namespace pixref {

using rfb::ColourWithAlpha;
using rfb::PixelFormat;

namespace {

// Only 16- and 32-bit pixels are byte-swapped for big-endian formats; 8- and 24-bit values come
// back unchanged, so 24-bit pixels stay least significant byte first in both orders.
uint32_t swapFor(const PixelFormat& pf, uint32_t v) {
  if (!pf.bigEndian) return v;
  if (pf.bpp == 16) return ((v & 0xff) << 8) | ((v >> 8) & 0xff);
  if (pf.bpp == 32)
    return ((v & 0xff) << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) | (v >> 24);
  return v;
}

// Rounds to the nearest value: for max 31, v 16 gives (4080 + 15) / 31 = 132.
int toComponent(uint32_t v, uint32_t max) {
  return max ? static_cast<int>((v * 255 + max / 2) / max) : 0;
}

// Inverse of toComponent, with rounding: 132 with max 31 gives (4092 + 127) / 255 = 16, so 5-bit
// values survive the round trip. With max 0 the result is 0, so a missing alpha channel adds no
// bits.
uint32_t fromComponent(int c, uint32_t max) {
  return (static_cast<uint32_t>(c) * max + 127) / 255;
}

// Rounded integer rescale: 31 of 31 into 255 gives (7905 + 15) / 31 = 255; inMax 0 yields 0.
uint32_t rescale(uint32_t i, uint32_t inMax, uint32_t outMax) {
  return inMax ? (i * outMax + inMax / 2) / inMax : 0;
}

// Nearest of n cube levels for an 8-bit component: with 8 levels, 200 gives (1400 + 127) / 255 =
// 5.
int cubeLevel(int c, int n) {
  return ((n - 1) * c + 127) / 255;
}

}  // namespace

uint32_t readPixel(const PixelFormat& pf, const uint8_t* p) {
  uint32_t v = 0;
  // Bytes are assembled least significant first for every size; swapFor then reorders big-endian
  // 16- and 32-bit values.
  for (int i = 0; i < pf.bpp / 8; i++) v |= uint32_t(p[i]) << (8 * i);
  return swapFor(pf, v);
}

void writePixel(const PixelFormat& pf, uint8_t* p, uint32_t v) {
  v = swapFor(pf, v);
  for (int i = 0; i < pf.bpp / 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

ColourWithAlpha colourOf(const PixelFormat& pf, const rfb::ColourMap* cm, uint32_t v) {
  // An index outside the map, or no map at all, leaves c as the default-constructed Colour.
  if (!pf.trueColour) {
    rfb::Colour c;
    if (cm && v < static_cast<uint32_t>(cm->size())) cm->lookup(static_cast<int>(v), &c);
    return ColourWithAlpha(c.r, c.g, c.b, 255);
  }
  // Each channel is masked after shifting, so bits above it, such as alpha or padding, do not leak
  // in.
  return ColourWithAlpha(
      toComponent((v >> pf.redShift) & pf.redMax, pf.redMax),
      toComponent((v >> pf.greenShift) & pf.greenMax, pf.greenMax),
      toComponent((v >> pf.blueShift) & pf.blueMax, pf.blueMax),
      pf.alphaMax ? toComponent((v >> pf.alphaShift) & pf.alphaMax, pf.alphaMax) : 255);
}

uint32_t pixelOf(const PixelFormat& pf, const rfb::ColourMap* cm, const ColourWithAlpha& c) {
  if (!pf.trueColour) {
    if (!cm) return 0;
    // A colour cube is indexed directly by each component's level, red slowest and blue fastest,
    // through its table.
    if (const rfb::ColourCube* cube = dynamic_cast<const rfb::ColourCube*>(cm)) {
      const int ri = cubeLevel(c.r, cube->nRed), gi = cubeLevel(c.g, cube->nGreen),
                bi = cubeLevel(c.b, cube->nBlue);
      return cube->table[(ri * cube->nGreen + gi) * cube->nBlue + bi];
    }
    uint32_t best = 0;
    long bestDistance = -1;
    for (int i = 0; i < cm->size(); i++) {
      rfb::Colour e;
      cm->lookup(i, &e);
      const long d = long(e.r - c.r) * (e.r - c.r) + long(e.g - c.g) * (e.g - c.g) +
                     long(e.b - c.b) * (e.b - c.b);
      // The strict < keeps the first entry on equal distances, so ties go to the lowest index;
      // bestDistance -1 marks that no entry is taken yet.
      if (bestDistance < 0 || d < bestDistance) {
        best = static_cast<uint32_t>(i);
        bestDistance = d;
      }
    }
    return best;
  }
  // Alpha is always included through fromComponent, which yields 0 when alphaMax is 0.
  return (fromComponent(c.r, pf.redMax) << pf.redShift) |
         (fromComponent(c.g, pf.greenMax) << pf.greenShift) |
         (fromComponent(c.b, pf.blueMax) << pf.blueShift) |
         (fromComponent(c.a, pf.alphaMax) << pf.alphaShift);
}

ColourWithAlpha throughLimit(const PixelFormat& limit, const ColourWithAlpha& c) {
  // With no map this is meaningful only for a true-colour limit: the colour is rounded to the
  // limit's channel widths and expanded back to 8 bits.
  return colourOf(limit, nullptr, pixelOf(limit, nullptr, c));
}

uint32_t channelConvert(const PixelFormat& in, const PixelFormat& out, const PixelFormat* limit,
                        uint32_t v) {
  // With a limit, each channel is first squeezed to the limit's range and then expanded, so
  // precision lost there stays lost in the result, as with a real limited depth.
  auto channel = [&](uint32_t i, uint32_t inMax, uint32_t outMax, uint32_t limitMax) {
    if (!limit) return rescale(i, inMax, outMax);
    return rescale(rescale(i, inMax, limitMax), limitMax, outMax);
  };
  const uint32_t r =
      channel((v >> in.redShift) & in.redMax, in.redMax, out.redMax, limit ? limit->redMax : 0);
  const uint32_t g = channel((v >> in.greenShift) & in.greenMax, in.greenMax, out.greenMax,
                             limit ? limit->greenMax : 0);
  const uint32_t b = channel((v >> in.blueShift) & in.blueMax, in.blueMax, out.blueMax,
                             limit ? limit->blueMax : 0);
  // Alpha is always written at the output's maximum, whatever the input carried.
  return (r << out.redShift) | (g << out.greenShift) | (b << out.blueShift) |
         (uint32_t(out.alphaMax) << out.alphaShift);
}

Path translationPath(const PixelFormat& in, const PixelFormat& out, bool economy,
                     const PixelFormat* limit, bool outputMap) {
  // For example, an rgb565 input gets channel conversion only with economy, while 24- and 32-bit
  // true-colour inputs always qualify.
  const bool channel = in.bpp > 16 || (in.bpp == 16 && economy);
  if (out.trueColour) {
    // Equal formats pass through unless a limit shallower than the output still has to quantise
    // them.
    if (in == out && (!limit || limit->depth >= out.depth)) return Path::kPassThrough;
    if (!in.trueColour) return Path::kSimple;
    return channel ? Path::kChannel : Path::kSimple;
  }
  if (!in.trueColour) {
    // Indices pass unchanged only when they lie in memory the same way.
    const bool sameLayout =
        in.bpp == out.bpp && (in.bpp == 8 || in.bpp == 24 || in.bigEndian == out.bigEndian);
    return sameLayout && !outputMap ? Path::kPassThrough : Path::kSimple;
  }
  // A true-colour input with a colour-map output: wide inputs go to the cube, narrow ones through
  // the whole-pixel route.
  return channel ? Path::kCube : Path::kSimple;
}

uint32_t translatedValue(Path path, const PixelFormat& in, const rfb::ColourMap* inMap,
                         const PixelFormat& out, const rfb::ColourMap* outMap,
                         const PixelFormat* limit, const uint8_t* p) {
  uint32_t v = readPixel(in, p);
  switch (path) {
    case Path::kPassThrough:
      return v;
    case Path::kSimple: {
      // A colour-map index lies in the low depth bits; true-colour channels
      // are found by their shifts wherever the depth ends.
      if (!in.trueColour) v &= in.depth >= 32 ? ~0u : (1u << in.depth) - 1;
      ColourWithAlpha c = colourOf(in, inMap, v);
      if (limit) c = throughLimit(*limit, c);
      return pixelOf(out, outMap, c);
    }
    case Path::kChannel:
      return channelConvert(in, out, limit, v);
    case Path::kCube:
    default:
      // The cube path takes the input colour straight to the output map and applies no limit.
      return pixelOf(out, outMap, colourOf(in, nullptr, v));
  }
}

std::vector<NamedFormat> sourceFormats() {
  // Covers colour maps stored in 8, 16, 24 and 32-bit pixels of both orders, true colour with
  // alpha, odd widths such as 444 and 101010, and a 332 layout inside a 32-bit pixel.
  return {
      {"bgr233", PixelFormat()},
      {"rgb222", PixelFormat::rgb222()},
      {"pal8", PixelFormat::colourMap8()},
      {"pal6", PixelFormat(8, 6, false, false, 0, 0, 0, 0, 0, 0)},
      {"pal8in16be", PixelFormat(16, 8, true, false, 0, 0, 0, 0, 0, 0)},
      {"pal5in24", PixelFormat(24, 5, false, false, 0, 0, 0, 0, 0, 0)},
      {"pal8in32be", PixelFormat(32, 8, true, false, 0, 0, 0, 0, 0, 0)},
      {"pal7in32", PixelFormat(32, 7, false, false, 0, 0, 0, 0, 0, 0)},
      {"rgb565", PixelFormat::rgb565()},
      {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
      {"rgb555be", PixelFormat(16, 15, true, true, 31, 31, 31, 10, 5, 0)},
      {"rgb444", PixelFormat(16, 12, false, true, 15, 15, 15, 8, 4, 0)},
      {"argb4444be", PixelFormat(16, 16, true, true, 15, 15, 15, 8, 4, 0, 12, 15)},
      {"rgb888in24", PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0)},
      {"bgr888in24be", PixelFormat(24, 24, true, true, 255, 255, 255, 0, 8, 16)},
      {"rgb888", PixelFormat::rgb888()},
      {"bgr888", PixelFormat::bgr888()},
      {"rgb888be", PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)},
      {"bgra32", PixelFormat::littleEndianBGRA32()},
      {"rgba32be", PixelFormat::bigEndianRGBA32()},
      {"rgb101010", PixelFormat(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0)},
      {"rgb332in32", PixelFormat(32, 8, false, true, 7, 7, 3, 5, 2, 0)},
  };
}

std::vector<NamedFormat> destinationFormats() {
  // Destinations include 3-bit and 6-bit colour maps and colour maps in 16- and 32-bit big-endian
  // pixels, so pixelOf's nearest-entry search and the index-layout rule are both exercised.
  return {
      {"rgb888", PixelFormat::rgb888()},
      {"bgra32", PixelFormat::littleEndianBGRA32()},
      {"rgba32be", PixelFormat::bigEndianRGBA32()},
      {"bgr888", PixelFormat::bgr888()},
      {"rgb565", PixelFormat::rgb565()},
      {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
      {"argb4444be", PixelFormat(16, 16, true, true, 15, 15, 15, 8, 4, 0, 12, 15)},
      {"rgb888in24", PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0)},
      {"bgr888in24be", PixelFormat(24, 24, true, true, 255, 255, 255, 0, 8, 16)},
      {"bgr233", PixelFormat()},
      {"pal8", PixelFormat::colourMap8()},
      {"pal6", PixelFormat(8, 6, false, false, 0, 0, 0, 0, 0, 0)},
      {"pal3", PixelFormat(8, 3, false, false, 0, 0, 0, 0, 0, 0)},
      {"pal8in16be", PixelFormat(16, 8, true, false, 0, 0, 0, 0, 0, 0)},
      {"pal8in32be", PixelFormat(32, 8, true, false, 0, 0, 0, 0, 0, 0)},
  };
}

std::vector<NamedFormat> validFormatSweep() {
  // One row per true-colour layout; alpha's max and shift are the fourth entries and are passed
  // last to PixelFormat.
  struct Layout {
    const char* name;
    int depth;
    int max[4];    // red, green, blue, alpha
    int shift[4];  // as the maxima
  };
  // Per size: channels packed low in either order, channels at the top of
  // the pixel above a smaller depth, alpha, one-bit and 16-bit channels,
  // and no channels at all.
  const std::vector<Layout> layouts[4] = {
      {{"rgb332", 8, {7, 7, 3, 0}, {5, 2, 0, 0}},
       {"bgr233", 8, {7, 7, 3, 0}, {0, 3, 6, 0}},
       {"rgb222top", 6, {3, 3, 3, 0}, {6, 4, 2, 0}},
       {"argb2222", 8, {3, 3, 3, 3}, {4, 2, 0, 6}},
       {"rgb111top", 3, {1, 1, 1, 0}, {7, 6, 5, 0}},
       {"none", 1, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {{"rgb565", 16, {31, 63, 31, 0}, {11, 5, 0, 0}},
       {"bgr555top", 15, {31, 31, 31, 0}, {1, 6, 11, 0}},
       {"argb4444", 16, {15, 15, 15, 15}, {8, 4, 0, 12}},
       {"rgb444", 12, {15, 15, 15, 0}, {8, 4, 0, 0}},
       {"red16", 16, {65535, 0, 0, 0}, {0, 0, 0, 0}},
       {"none", 1, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {{"rgb888", 24, {255, 255, 255, 0}, {16, 8, 0, 0}},
       {"bgr888", 24, {255, 255, 255, 0}, {0, 8, 16, 0}},
       {"rgb666top", 18, {63, 63, 63, 0}, {18, 12, 6, 0}},
       {"argb6666", 24, {63, 63, 63, 63}, {12, 6, 0, 18}},
       {"red16green8", 24, {65535, 255, 0, 0}, {8, 0, 0, 0}},
       {"none", 1, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {{"rgb888", 24, {255, 255, 255, 0}, {16, 8, 0, 0}},
       {"rgbx888top", 24, {255, 255, 255, 0}, {24, 16, 8, 0}},
       {"rgba8888", 32, {255, 255, 255, 255}, {24, 16, 8, 0}},
       {"a2rgb101010", 32, {1023, 1023, 1023, 3}, {20, 10, 0, 30}},
       {"red16green16", 32, {65535, 65535, 0, 0}, {16, 0, 0, 0}},
       {"none", 1, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  std::vector<NamedFormat> formats;
  const int sizes[4] = {8, 16, 24, 32};
  // Yields 84 formats: seven size and order pairs, each with six colour-map depths (3 to 8) and
  // the six layouts of its size.
  for (int s = 0; s < 4; s++) {
    const int bpp = sizes[s];
    for (bool bigEndian : {false, true}) {
      if (bpp == 8 && bigEndian) continue;  // one byte has no order
      // For 16 bits big-endian the suffix is "in16be", appended to names such as "pal5" or
      // "rgb565".
      const std::string suffix = "in" + std::to_string(bpp) + (bigEndian ? "be" : "");
      for (int depth = 3; depth <= 8; depth++)
        formats.push_back({"pal" + std::to_string(depth) + suffix,
                           PixelFormat(bpp, depth, bigEndian, false, 0, 0, 0, 0, 0, 0)});
      for (const Layout& l : layouts[s])
        formats.push_back({l.name + suffix,
                           PixelFormat(bpp, l.depth, bigEndian, true, l.max[0], l.max[1], l.max[2],
                                       l.shift[0], l.shift[1], l.shift[2], l.shift[3], l.max[3])});
    }
  }
  return formats;
}

}  // namespace pixref

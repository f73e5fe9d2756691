// The exact bytes of TRLE, ZRLE and JRLE rectangles over a fixed set of
// inputs, pinned by a digest per case: the demo desktop's frames (animated
// and whole-screen) as the server sends them, a first whole frame and then
// the changed blocks, and a sweep of tiles of 1 to 300 colours, in every
// pixel format with a compact form, with and without the palette-edge mode.
// Other tests and the fuzz seed corpora rely on these bytes, so speeding up
// the encoder must leave every one of them as it is. The ZRLE and JRLE
// digests cover zlib's output at the default level too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rfbserver/DemoDesktop.h"
#include "rfbserver/RectEncoder.h"
#include "support/util/Mix32.h"

namespace rfbserver {
namespace {

using support::mix32;

// FNV-1a, 64 bits: enough to tell any changed byte, and needs nothing.
class Digest {
 public:
  void add(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) h_ = (h_ ^ b) * 0x100000001b3ull;
    size_ += bytes.size();
  }
  std::string text() const {
    char t[48];
    std::snprintf(t, sizeof t, "%zu:%016llx", size_, static_cast<unsigned long long>(h_));
    return t;
  }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
  size_t size_ = 0;
};


// 64x64 cells of a known number of colours, in long runs or in noise, some
// repeated side by side (so that palettes are reused); TRLE's 16x16 tiles
// see parts of them.
Image sweep() {
  const int counts[] = {1, 2, 2, 3, 4, 5, 16, 17, 100, 126, 127, 128, 129, 300};
  const int cells = sizeof counts / sizeof counts[0];
  Image image(cells * 64, 128);
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < cells; ++c) {
      const int n = counts[(c + row * 5) % cells];
      const bool noise = (c + row) % 2 == 1;
      const int run = std::max(1, 4096 / (n * 3));
      for (int p = 0; p < 4096; ++p) {
        const int k = noise ? (p < n ? p : static_cast<int>(mix32(static_cast<uint32_t>(p)) % n))
                            : (p / run) % n;
        const uint32_t v = mix32(static_cast<uint32_t>(n * 1000 + k));
        image.set(c * 64 + p % 64, row * 64 + p / 64,
                  rgb(v & 255, (v >> 8) & 255, (v >> 16) & 255));
      }
    }
  return image;
}

// The runs of changed 64x64 blocks of each 64-row band, as the server sends
// a frame that follows another.
std::vector<Rect> changedBlocks(const Image& before, const Image& now) {
  std::vector<Rect> rects;
  for (int by = 0; by < now.height(); by += 64) {
    const int bh = std::min(64, now.height() - by);
    int start = -1;
    for (int bx = 0; bx <= now.width(); bx += 64) {
      bool changed = false;
      for (int y = by; bx < now.width() && y < by + bh && !changed; ++y)
        for (int x = bx; x < std::min(bx + 64, now.width()) && !changed; ++x)
          changed = before.at(x, y) != now.at(x, y);
      if (changed && start < 0) start = bx;
      if (!changed && start >= 0) {
        rects.push_back(Rect{start, by, std::min(bx, now.width()) - start, bh});
        start = -1;
      }
    }
  }
  return rects;
}

enum class Source { Demo, WholeScreen, Sweep };

enum class Format {
  Rgb888,       // 3-byte compact pixels, the wire's first three bytes
  Rgb888Be,     // the last three
  HighBytes,    // channels in the top three bytes: the last three
  HighBytesBe,  // the first three
  RgbaBytes,    // alpha: 4 bytes
  Depth32,      // depth 32: 3 bytes by the mask, 4 when published
  Rgb565,
  Rgb565Be,
  Rgb332,
  ColourMap8,
  ColourMap32,  // a colour map in 32-bit pixels: 3 bytes
};

PixelFormat formatOf(Format f) {
  PixelFormat pf = PixelFormat::rgb888();
  switch (f) {
    case Format::Rgb888:
      break;
    case Format::Rgb888Be:
      pf.bigEndian = true;
      break;
    case Format::HighBytesBe:
      pf.bigEndian = true;
      [[fallthrough]];
    case Format::HighBytes:
      pf.redShift = 24;
      pf.greenShift = 16;
      pf.blueShift = 8;
      break;
    case Format::RgbaBytes:
      pf = PixelFormat::rgbaBytes();
      break;
    case Format::Depth32:
      pf.depth = 32;
      break;
    case Format::Rgb565:
      pf = PixelFormat::rgb565(false);
      break;
    case Format::Rgb565Be:
      pf = PixelFormat::rgb565(true);
      break;
    case Format::Rgb332:
      pf = PixelFormat::rgb332();
      break;
    case Format::ColourMap8:
      pf = PixelFormat::colourMap8();
      break;
    case Format::ColourMap32:
      pf = PixelFormat::colourMap8();
      pf.bpp = 32;
      break;
  }
  return pf;
}

struct Case {
  const char* name;
  int32_t encoding;
  Format format;
  Source source;
  int width, height;
  bool paletteEdges;
  const char* digest;
  CompactPixelRule rule = CompactPixelRule::MaskFit;
  std::vector<TrleTile> tiles = {};
  bool framed = false;
};

// The bytes of every rectangle of the case's frames, in order, through one
// encoder as one connection keeps it.
std::string digestOf(const Case& c) {
  const PixelFormat pf = formatOf(c.format);
  const ColourMap map;
  const PixelTranslator tr(pf, &map);
  RectEncoder encoder(c.rule);
  encoder.setFramedStream(c.framed);
  EncodeOptions options;
  options.paletteEdges = c.paletteEdges;
  options.trleTiles = c.tiles;
  // JRLE strips all in ZRLE segments (of two widths): JPEG's bytes are
  // not this encoder's.
  options.jrleSegments = {{100, 1}, {65535, 1}};
  Digest digest;
  auto encode = [&](const Image& image, const Rect& r) {
    WireBuffer out;
    encoder.encode(c.encoding, image, r, tr, options, out);
    digest.add(out.bytes());
  };
  if (c.source == Source::Sweep) {
    const Image image = sweep();
    encode(image, Rect{0, 0, image.width(), image.height()});
    // Again from an odd corner: other tile boundaries, the palettes kept.
    encode(image, Rect{7, 5, image.width() - 7, image.height() - 5});
    return digest.text();
  }
  const DemoDesktop desktop(c.width, c.height, c.source == Source::WholeScreen);
  Image before(c.width, c.height), now(c.width, c.height);
  bool first = true;
  for (int64_t millis : {0, 16, 40, 1000, 1016, 2733}) {
    desktop.render(millis, now);
    if (first)
      encode(now, Rect{0, 0, c.width, c.height});
    else
      for (const Rect& r : changedBlocks(before, now)) encode(now, r);
    first = false;
    std::swap(before, now);
  }
  return digest.text();
}

constexpr int32_t kTrle = encoding::kTRLE;
constexpr int32_t kZrle = encoding::kZRLE;
constexpr int32_t kJrle = encoding::kJRLE;

TEST(TrleBytesTest, EncodedBytesOfKnownInputsStayTheSame) {
  const Case cases[] = {
      // Each format on the animated desktop, each encoding.
      {"TRLE rgb888", kTrle, Format::Rgb888, Source::Demo, 200, 120, false,
       "154065:b89e23e59c303448"},
      {"ZRLE rgb888", kZrle, Format::Rgb888, Source::Demo, 200, 120, false,
       "112393:3d7b2cc288f39199"},
      {"JRLE rgb888", kJrle, Format::Rgb888, Source::Demo, 200, 120, false,
       "104667:d67eab7a5b100113"},
      {"TRLE rgb888 big-endian", kTrle, Format::Rgb888Be, Source::Demo, 200, 120, false,
       "154065:78d6575698fa0bd0"},
      {"ZRLE rgb888 big-endian", kZrle, Format::Rgb888Be, Source::Demo, 200, 120, false,
       "112421:dfd82c318d97876c"},
      {"JRLE rgb888 big-endian", kJrle, Format::Rgb888Be, Source::Demo, 200, 120, false,
       "104712:bc86b49462075ad6"},
      {"TRLE high bytes", kTrle, Format::HighBytes, Source::Demo, 200, 120, false,
       "154065:b89e23e59c303448"},
      {"ZRLE high bytes", kZrle, Format::HighBytes, Source::Demo, 200, 120, false,
       "112393:3d7b2cc288f39199"},
      {"ZRLE high bytes big-endian", kZrle, Format::HighBytesBe, Source::Demo, 200, 120, false,
       "112421:dfd82c318d97876c"},
      {"TRLE rgba bytes", kTrle, Format::RgbaBytes, Source::Demo, 200, 120, false,
       "202524:600a705842746a25"},
      {"ZRLE rgba bytes", kZrle, Format::RgbaBytes, Source::Demo, 200, 120, false,
       "151326:826150476c4afde1"},
      {"ZRLE depth 32, mask rule", kZrle, Format::Depth32, Source::Demo, 200, 120, false,
       "112393:3d7b2cc288f39199"},
      {"ZRLE depth 32, published rule", kZrle, Format::Depth32, Source::Demo, 200, 120, false,
       "151895:a9f9cd2ebc275d8f", CompactPixelRule::Published},
      {"TRLE rgb565", kTrle, Format::Rgb565, Source::Demo, 200, 120, false,
       "46723:a7be819437ab5930"},
      {"ZRLE rgb565", kZrle, Format::Rgb565, Source::Demo, 200, 120, false,
       "21416:5584828e03e3e913"},
      {"JRLE rgb565", kJrle, Format::Rgb565, Source::Demo, 200, 120, false,
       "23935:1a7e741ff7a7c1e4"},
      {"TRLE rgb565 big-endian", kTrle, Format::Rgb565Be, Source::Demo, 200, 120, false,
       "46723:f5a72f6998ce836a"},
      {"ZRLE rgb565 big-endian", kZrle, Format::Rgb565Be, Source::Demo, 200, 120, false,
       "21095:8e65aa04522ce1ec"},
      {"TRLE rgb332", kTrle, Format::Rgb332, Source::Demo, 200, 120, false,
       "10523:1cbc9d20354ba514"},
      {"ZRLE rgb332", kZrle, Format::Rgb332, Source::Demo, 200, 120, false,
       "2387:26bc56fb12a37ccf"},
      {"JRLE rgb332", kJrle, Format::Rgb332, Source::Demo, 200, 120, false,
       "3529:718482dcaf10ab34"},
      {"TRLE colour map", kTrle, Format::ColourMap8, Source::Demo, 200, 120, false,
       "10583:4229c06c9ee6d9a6"},
      {"ZRLE colour map", kZrle, Format::ColourMap8, Source::Demo, 200, 120, false,
       "2303:f46f42701237e0cc"},
      {"ZRLE colour map in 32 bits", kZrle, Format::ColourMap32, Source::Demo, 200, 120, false,
       "2738:66c2cc865d890960"},
      // Other sizes: tiles cut at the right and bottom edges.
      {"TRLE rgb888 333x97", kTrle, Format::Rgb888, Source::Demo, 333, 97, false,
       "143245:c01b0fcd0ee64a1a"},
      {"ZRLE rgb888 333x97", kZrle, Format::Rgb888, Source::Demo, 333, 97, false,
       "114135:de3203d5d76f3fab"},
      {"ZRLE rgb888 1280x720", kZrle, Format::Rgb888, Source::Demo, 1280, 720, false,
       "3593484:ab47bd065d2493c5"},
      // The whole screen changing every frame.
      {"TRLE whole screen", kTrle, Format::Rgb888, Source::WholeScreen, 320, 200, false,
       "1058758:c09fd3f1720c6362"},
      {"ZRLE whole screen", kZrle, Format::Rgb888, Source::WholeScreen, 320, 200, false,
       "960578:bc66047f09e368b9"},
      {"JRLE whole screen", kJrle, Format::Rgb888, Source::WholeScreen, 320, 200, false,
       "936085:327027634e25edf7"},
      {"ZRLE whole screen rgb565", kZrle, Format::Rgb565, Source::WholeScreen, 320, 200, false,
       "171744:d02c9beaa960ec77"},
      {"ZRLE whole screen 1280x720", kZrle, Format::Rgb888, Source::WholeScreen, 1280, 720, false,
       "6854348:ac422b4a080c805e"},
      // Palette-edge mode.
      {"TRLE palette edges", kTrle, Format::Rgb888, Source::Demo, 200, 120, true,
       "154852:b0a58fe0ca3d37cd"},
      {"ZRLE palette edges", kZrle, Format::Rgb888, Source::Demo, 200, 120, true,
       "112135:de8029f23f0cd233"},
      {"JRLE palette edges", kJrle, Format::Rgb888, Source::Demo, 200, 120, true,
       "104560:cc85c178e2545165"},
      {"TRLE palette edges rgb332", kTrle, Format::Rgb332, Source::Demo, 200, 120, true,
       "14303:31c9c7ab6a98f3d0"},
      {"ZRLE palette edges rgb565 big-endian", kZrle, Format::Rgb565Be, Source::Demo, 200, 120,
       true, "22148:2173eb5d739cb570"},
      {"ZRLE palette edges whole screen", kZrle, Format::Rgb888, Source::WholeScreen, 320, 200,
       true, "960815:b18f37f6b712d7d0"},
      // Tiles of every colour count.
      {"TRLE sweep", kTrle, Format::Rgb888, Source::Sweep, 0, 0, false, "202013:52d1c12fe2664aad"},
      {"ZRLE sweep", kZrle, Format::Rgb888, Source::Sweep, 0, 0, false, "118992:f2bd8eb14697cede"},
      {"JRLE sweep", kJrle, Format::Rgb888, Source::Sweep, 0, 0, false, "139110:35b59a1363d295bd"},
      {"TRLE sweep rgb332", kTrle, Format::Rgb332, Source::Sweep, 0, 0, false,
       "96443:325860b68fa379d9"},
      {"ZRLE sweep rgb565 big-endian", kZrle, Format::Rgb565Be, Source::Sweep, 0, 0, false,
       "98088:c168f034e82eef17"},
      {"ZRLE sweep colour map", kZrle, Format::ColourMap8, Source::Sweep, 0, 0, false,
       "45529:23207f85a249c398"},
      {"ZRLE sweep rgba bytes", kZrle, Format::RgbaBytes, Source::Sweep, 0, 0, false,
       "123878:d0c1f197a252ccfa"},
      {"TRLE sweep palette edges", kTrle, Format::Rgb888, Source::Sweep, 0, 0, true,
       "236792:f02705eea850aa4e"},
      {"ZRLE sweep palette edges", kZrle, Format::Rgb888, Source::Sweep, 0, 0, true,
       "119861:db3b070b6619eda5"},
      {"ZRLE sweep palette edges rgb332", kZrle, Format::Rgb332, Source::Sweep, 0, 0, true,
       "60714:4811b444a4ab90a6"},
      // Forced tile kinds, cycled, and a framed stream (no length fields).
      {"TRLE forced raw and plain runs",
       kTrle,
       Format::Rgb888,
       Source::Demo,
       200,
       120,
       false,
       "190380:e9de035e6e93bd7a",
       CompactPixelRule::MaskFit,
       {TrleTile::Raw, TrleTile::PlainRle}},
      {"ZRLE forced raw and plain runs",
       kZrle,
       Format::Rgb565,
       Source::Sweep,
       0,
       0,
       false,
       "136099:8b357ac8d3eca673",
       CompactPixelRule::MaskFit,
       {TrleTile::PlainRle, TrleTile::Raw, TrleTile::Raw}},
      {"ZRLE framed",
       kZrle,
       Format::Rgb888,
       Source::Demo,
       200,
       120,
       false,
       "112365:d27caef07fdf6f6c",
       CompactPixelRule::MaskFit,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(digestOf(c), c.digest);
  }
}

}  // namespace
}  // namespace rfbserver

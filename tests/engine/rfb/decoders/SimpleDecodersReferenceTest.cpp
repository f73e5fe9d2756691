// Raw, Zlib, RRE and Hextile against an independent encoder: a reference
// image is encoded by the test server's encoders in each pixel format and
// decoded into a frame, which must hold exactly the pixel bytes the server
// meant, whether the data arrives whole or in pieces.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "FramedDecode.h"
#include "rfb/EncodingNames.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "support/rfb/DecoderHarness.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace simple_decoders_reference_test {

namespace {

using support::Bytes;

struct FormatCase {
  const char* name;
  rfb::PixelFormat client;
  rfbserver::PixelFormat server;
};

rfbserver::PixelFormat withByteOrder(rfbserver::PixelFormat pf, bool bigEndian) {
  pf.bigEndian = bigEndian;
  return pf;
}

rfbserver::PixelFormat packed24() {
  rfbserver::PixelFormat pf = rfbserver::PixelFormat::rgb888();
  pf.bpp = 24;
  return pf;
}

const FormatCase kFormats[] = {
    {"colourMap8", rfb::PixelFormat::colourMap8(), rfbserver::PixelFormat::colourMap8()},
    {"rgb332", rfb::PixelFormat(8, 8, false, true, 7, 7, 3, 5, 2, 0),
     rfbserver::PixelFormat::rgb332()},
    {"rgb565le", rfb::PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0),
     rfbserver::PixelFormat::rgb565(false)},
    {"rgb565be", rfb::PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0),
     rfbserver::PixelFormat::rgb565(true)},
    {"rgb888le", rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0),
     rfbserver::PixelFormat::rgb888()},
    {"rgb888be", rfb::PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0),
     withByteOrder(rfbserver::PixelFormat::rgb888(), true)},
    {"packed24", rfb::PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0), packed24()},
};

constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 48;

// Desktop-like content laid out on the tile grid of the first rectangle
// below (tiles start at x 2, 18, 34 and y 3, 19, 35): a gradient, noise, a
// plain panel, dark strokes on white like text with a plain white tile
// after them, many-colour patches and two-colour stripes, so that every
// Hextile sub-encoding and both RRE extremes occur.
rfbserver::Image referenceImage() {
  using rfbserver::rgb;
  rfbserver::Image image(kFrameWidth, kFrameHeight, rgb(40, 90, 160));
  uint32_t seed = 7;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      uint32_t c;
      if (y < 19 && x < 18) {
        c = rgb(x * 12, y * 13, 255 - x * 6);
      } else if (y < 19 && x < 34) {
        seed = seed * 1103515245u + 12345u;
        c = rgb((seed >> 8) & 255, (seed >> 16) & 255, (seed >> 24) & 255);
      } else if (y >= 19 && y < 35 && x < 47) {
        const bool stroke = x < 34 && ((x % 5 == 1 && y % 8 < 6) || (y % 8 == 2 && x % 5 < 4));
        c = stroke ? rgb(20, 20, 20) : rgb(255, 255, 255);
      } else if (y >= 35 && x >= 8 && x < 30) {
        c = (x / 3 + y) % 3 == 0 ? rgb(200, 0, 0)
                                 : ((x + y) % 7 == 0 ? rgb(0, 160, 0) : rgb(0, 0, 90));
      } else if (x >= 49 && y >= 20) {
        c = x % 4 < 2 ? rgb(250, 140, 0) : rgb(40, 90, 160);
      } else {
        continue;
      }
      image.set(x, y, c);
    }
  }
  return image;
}

// Rectangles decoded in order by one decoder: a large one with short tiles at
// its right and bottom edges, an empty one, and a narrow one beside it.
const std::vector<rfbserver::Rect> kRects = {{2, 3, 45, 34}, {10, 10, 0, 0}, {49, 0, 12, 43}};

void PrintTo(const FormatCase& f, std::ostream* os) {
  *os << f.name;
}

// The reference image's rectangles encoded for one dialect, and the frame
// they must leave.
struct Encoded {
  support::DecodeJob job;
  Bytes expected;
};

Encoded encode(int encoding, const FormatCase& format, bool framed) {
  const rfbserver::Image image = referenceImage();
  const rfbserver::ColourMap map;
  const rfbserver::PixelTranslator translator(format.server, &map);
  const int bytesPerPixel = format.client.bpp / 8;

  rfbserver::RectEncoder encoder;
  encoder.setFramedStream(framed);
  Encoded out{{encoding, format.client, kFrameWidth, kFrameHeight, {}, {}},
              Bytes(static_cast<size_t>(kFrameWidth) * kFrameHeight * bytesPerPixel)};
  for (const rfbserver::Rect& r : kRects) {
    rfbserver::WireBuffer wire;
    encoder.encode(encoding, image, r, translator, {}, wire);
    // Frames of an odd size, so that pixels, headers and tiles straddle them.
    const Bytes data = framed ? support::framedMessage(wire.bytes(), 61) : wire.bytes();
    out.job.data.insert(out.job.data.end(), data.begin(), data.end());
    out.job.rects.push_back(plat::Rect::fromXYWH(r.x, r.y, r.w, r.h));
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        rfbserver::WireBuffer one;
        rfbserver::appendPixel(one, format.server, translator.pixel(image.at(x, y)));
        std::copy(
            one.bytes().begin(), one.bytes().end(),
            out.expected.begin() + static_cast<std::ptrdiff_t>(
                                       (static_cast<size_t>(y) * kFrameWidth + x) * bytesPerPixel));
      }
  }
  return out;
}

typedef std::tuple<int, FormatCase> Param;

class ReferenceImageTest : public ::testing::TestWithParam<Param> {};

TEST_P(ReferenceImageTest, DecodesTheServersPixelsExactlyWhateverTheSplit) {
  const Encoded e = encode(std::get<0>(GetParam()), std::get<1>(GetParam()), false);
  const support::DecodeResult whole = support::decodeWhole(e.job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(e.expected, whole.pixels);
  support::expectSameForEverySplit(e.job);
}

TEST_P(ReferenceImageTest, DecodesTheSameFromFramedMessages) {
  // The 4.x dialect: one message per rectangle, Zlib without its length.
  const Encoded e = encode(std::get<0>(GetParam()), std::get<1>(GetParam()), true);
  auto run = [&](const support::Plan& plan) {
    const support::DecodeResult result = support::decodeFramed(e.job, plan);
    EXPECT_TRUE(result.complete);
    return result.pixels;
  };
  EXPECT_EQ(e.expected, run({e.job.data.size()}));
  support::expectSameForEverySplit(support::randomSplits(e.job.data.size(), 48, 2024, 200), run);
}

// 24-bit pixels are Raw and Zlib only; the other two refuse them (below).
std::vector<Param> cases() {
  std::vector<Param> out;
  for (int e : {rfb::encodingRaw, rfb::encodingZlib, rfb::encodingRRE, rfb::encodingHextile})
    for (const FormatCase& f : kFormats)
      if (f.client.bpp != 24 || e == rfb::encodingRaw || e == rfb::encodingZlib)
        out.emplace_back(e, f);
  return out;
}

std::string caseName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(rfb::encodingName(std::get<0>(info.param))) + "_" +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Formats, ReferenceImageTest, ::testing::ValuesIn(cases()), caseName);

}  // namespace

}  // namespace simple_decoders_reference_test

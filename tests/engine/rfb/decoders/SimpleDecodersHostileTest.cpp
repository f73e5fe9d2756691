// Hostile data for Raw, Zlib, RRE and Hextile: each case ends in its error,
// or waits for more data where more data could make it whole, at every
// split of its input, and never draws outside the frame (the frame fails
// the test on any such call; the sanitizer build checks the memory).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/EncodingNames.h"
#include "rfb/pixels/PixelFormat.h"
#include "support/rfb/DecoderHarness.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace simple_decoders_hostile_test {

namespace {

using support::Bytes;
using support::putBE;
using support::putPixel;

const rfb::PixelFormat kRgb565(16, 16, false, true, 31, 63, 31, 11, 5, 0);
const rfb::PixelFormat kRgb888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
const rfb::PixelFormat kPacked24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
// Not a size any decoder reads; the pixel format check would refuse it too.
const rfb::PixelFormat kTwelveBits(12, 12, false, true, 15, 15, 15, 8, 4, 0);

struct HostileCase {
  const char* name;
  int encoding;
  rfb::PixelFormat pf;
  plat::Rect rect;  // in a 40 x 20 frame
  Bytes data;
  const char* error;  // the exception's text; null: waits for more data
};

Bytes rre(uint32_t count, int bpp, std::vector<std::vector<int>> subrects) {
  Bytes out;
  putBE(out, count, 4);
  putPixel(out, 0x11, bpp);
  for (const std::vector<int>& s : subrects) {
    putPixel(out, 0x22, bpp);
    for (int field : s) putBE(out, static_cast<uint64_t>(field), 2);
  }
  return out;
}

Bytes zlib(uint32_t length, const Bytes& compressed) {
  Bytes out;
  putBE(out, length, 4);
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}

Bytes compressed(size_t plainBytes) {
  support::Deflater deflater;
  return deflater.compress(Bytes(plainBytes, 0x5a));
}

Bytes withoutLast(Bytes b) {
  b.pop_back();
  return b;
}

std::vector<HostileCase> cases() {
  const Bytes z = compressed(8 * 4 * 4);
  return {
      {"RRE subrectangle past the rectangle's right edge", rfb::encodingRRE, kRgb565,
       plat::Rect(1, 0, 5, 3), rre(1, 2, {{2, 0, 3, 1}}),
       "RFB protocol error: RRE subrectangle 2,0 3x1 outside its 4x3 rectangle"},
      {"RRE subrectangle past the rectangle's bottom edge", rfb::encodingRRE, kRgb565,
       plat::Rect(1, 0, 5, 3), rre(2, 2, {{0, 0, 1, 1}, {0, 2, 1, 2}}),
       "RFB protocol error: RRE subrectangle 0,2 1x2 outside its 4x3 rectangle"},
      {"RRE subrectangle at the far end of the coordinates", rfb::encodingRRE, kRgb888,
       plat::Rect(0, 0, 40, 20), rre(1, 4, {{65535, 65535, 65535, 65535}}),
       "RFB protocol error: RRE subrectangle 65535,65535 65535x65535 outside its 40x20 "
       "rectangle"},
      {"RRE count of 2^31 with two subrectangles", rfb::encodingRRE, kRgb888,
       plat::Rect(0, 0, 40, 20), rre(0x80000000u, 4, {{0, 0, 1, 1}, {1, 1, 2, 2}}), nullptr},
      {"RRE count of 2^32 - 1 with none", rfb::encodingRRE, kRgb888, plat::Rect(0, 0, 40, 20),
       rre(0xFFFFFFFFu, 4, {}), nullptr},
      {"RRE cut inside a subrectangle", rfb::encodingRRE, kRgb565, plat::Rect(0, 0, 4, 4),
       withoutLast(rre(1, 2, {{0, 0, 1, 1}})), nullptr},
      {"RRE at 24 bits per pixel", rfb::encodingRRE, kPacked24, plat::Rect(0, 0, 4, 4),
       rre(0, 3, {}), "RFB protocol error: unsupported bits per pixel"},

      // A 26-wide rectangle: a 16-wide tile, then a 10-wide one where x 15
      // width 1 no longer fits.
      {"Hextile subrectangle past a short tile's right edge", rfb::encodingHextile, kRgb888,
       plat::Rect(0, 0, 26, 16), Bytes{0, 8 | 4, 0x22, 0, 0, 0, 1, 0xF0, 0x00},
       "RFB protocol error: bad hextile data"},
      {"Hextile subrectangle past a short tile's bottom edge", rfb::encodingHextile,
       rfb::PixelFormat::colourMap8(), plat::Rect(3, 2, 19, 7), Bytes{8, 1, 0x04, 0x01},
       "RFB protocol error: bad hextile data"},
      {"Hextile subrectangle past a full tile's corner", rfb::encodingHextile, kRgb565,
       plat::Rect(0, 0, 16, 16), Bytes{8 | 16, 2, 0x22, 0, 0x00, 0xFF, 0x33, 0, 0xFF, 0x10},
       "RFB protocol error: bad hextile data"},
      {"Hextile cut inside a raw tile", rfb::encodingHextile, kRgb565, plat::Rect(0, 0, 3, 2),
       Bytes{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, nullptr},
      {"Hextile cut inside the subrectangles", rfb::encodingHextile, kRgb565,
       plat::Rect(0, 0, 20, 20), Bytes{2 | 8, 0x11, 0, 3, 0x00, 0x00, 0x11, 0x11, 0x22}, nullptr},
      {"Hextile at 24 bits per pixel", rfb::encodingHextile, kPacked24, plat::Rect(0, 0, 4, 4),
       Bytes{0}, "RFB protocol error: unsupported bits per pixel"},

      {"Raw cut before its last byte", rfb::encodingRaw, kRgb565, plat::Rect(2, 2, 5, 4),
       Bytes(3 * 2 * 2 - 1, 0x77), nullptr},
      {"Raw at 12 bits per pixel", rfb::encodingRaw, kTwelveBits, plat::Rect(0, 0, 4, 4),
       Bytes(32, 0), "RFB protocol error: unsupported bits per pixel"},

      {"Zlib cut before its last byte", rfb::encodingZlib, kRgb888, plat::Rect(0, 0, 8, 4),
       withoutLast(zlib(static_cast<uint32_t>(z.size()), z)), nullptr},
      {"Zlib length of 2^32 - 1 over little data", rfb::encodingZlib, kRgb888,
       plat::Rect(0, 0, 8, 4), zlib(0xFFFFFFFFu, z), nullptr},
      {"Zlib length too short for the pixels", rfb::encodingZlib, kRgb888, plat::Rect(0, 0, 8, 4),
       zlib(static_cast<uint32_t>(z.size() / 2), z), "ZlibInStream: exceeded bytesIn"},
      {"Zlib data that is not zlib", rfb::encodingZlib, kRgb888, plat::Rect(0, 0, 8, 4),
       zlib(6, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "ZlibInStream: inflate failed"},
      {"Zlib at 12 bits per pixel", rfb::encodingZlib, kTwelveBits, plat::Rect(0, 0, 4, 4),
       zlib(static_cast<uint32_t>(z.size()), z), "RFB protocol error: unsupported bits per pixel"},
  };
}

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileDataTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDataTest, EndsInItsErrorOrWaitsAtEverySplit) {
  const HostileCase& c = GetParam();
  const support::DecodeJob job{c.encoding, c.pf, 40, 20, {c.rect}, c.data};
  for (const support::Plan& plan : support::everySplit(c.data.size())) {
    SCOPED_TRACE(support::describe(plan));
    if (c.error) {
      try {
        support::decodeWith(job, plan);
        ADD_FAILURE() << "no exception";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(c.error, e.what());
      }
    } else {
      EXPECT_FALSE(support::decodeWith(job, plan).complete);
    }
  }
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDataTest, ::testing::ValuesIn(cases()), caseName);

TEST(HostileDataTest, AnRRECountOf2To31DrawsWhatArrivedAndWaits) {
  // Nothing is allocated or looped over for the count: the two subrectangles
  // that came are drawn, and the decoder asks for more.
  const Bytes data = rre(0x80000000u, 4, {{0, 0, 1, 1}, {1, 1, 2, 2}});
  const support::DecodeJob job{rfb::encodingRRE, kRgb888, 40, 20, {plat::Rect(0, 0, 40, 20)}, data};
  const support::DecodeResult result = support::decodeWhole(job);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(
      (std::vector<std::string>{"fill 0,0 40x20 #17", "fill 0,0 1x1 #34", "fill 1,1 2x2 #34"}),
      result.calls);
}

}  // namespace

}  // namespace simple_decoders_hostile_test

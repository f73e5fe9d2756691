#include "host/EngineRgba.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rfb/pixels/SimdLevel.h"

namespace {

// At every SIMD level the machine runs, for both surface formats, rows of
// every width up to past two vector steps and strides with and without
// padding: the engine's loops give the plain loop's bytes, and write nothing
// past each row.
TEST(EngineRgbaConverter, GivesThePlainLoopsBytesAtEveryLevel) {
  const rfb::SimdLevel active = rfb::activeSimdLevel();
  std::mt19937 random(3);
  for (int level = 0; level <= static_cast<int>(rfb::supportedSimdLevel()); ++level) {
    rfb::setActiveSimdLevel(static_cast<rfb::SimdLevel>(level));
    const web::RgbaConverter convert = host::engineRgbaConverter();
    for (PP_ImageDataFormat format :
         {PP_IMAGEDATAFORMAT_BGRA_PREMUL, PP_IMAGEDATAFORMAT_RGBA_PREMUL}) {
      for (std::int32_t width = 1; width <= 41; ++width) {
        for (std::size_t padding : {0, 12}) {
          SCOPED_TRACE(testing::Message()
                       << rfb::simdLevelName(rfb::activeSimdLevel()) << " format " << format
                       << " width " << width << " padding " << padding);
          const std::int32_t height = 3;
          const std::size_t inStride = 4 * width + padding;
          const std::size_t outStride = 4 * width + 8;
          std::vector<std::uint8_t> in(inStride * height);
          for (std::uint8_t& b : in) b = static_cast<std::uint8_t>(random());
          std::vector<std::uint8_t> want(outStride * height, 0x5a);
          std::vector<std::uint8_t> got = want;
          web::convertToRgbaPlain(format, in.data(), inStride, want.data(), outStride, width,
                                  height);
          convert(format, in.data(), inStride, got.data(), outStride, width, height);
          EXPECT_EQ(got, want);
        }
      }
    }
  }
  rfb::setActiveSimdLevel(active);
}

}  // namespace

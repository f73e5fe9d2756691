/*
 * Writes each pixel as R, G, B, 0xff, taking red from byte 2 and blue from byte 0 for BGRA, and
 * copying byte for byte for any other format; the fourth source byte is ignored.
 */
#include "web/RgbaConverter.h"

namespace web {

void convertToRgbaPlain(PP_ImageDataFormat format, const std::uint8_t* in, std::size_t inStride,
                        std::uint8_t* out, std::size_t outStride, std::int32_t width,
                        std::int32_t height) {
  const bool bgra = format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = in + static_cast<std::size_t>(y) * inStride;
    std::uint8_t* t = out + static_cast<std::size_t>(y) * outStride;
    for (std::int32_t x = 0; x < width; ++x, s += 4, t += 4) {
      t[0] = bgra ? s[2] : s[0];
      t[1] = s[1];
      t[2] = bgra ? s[0] : s[2];
      t[3] = 0xff;
    }
  }
}

}  // namespace web

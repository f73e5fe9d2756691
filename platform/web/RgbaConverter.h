// The conversion of a flushed surface's pixels into the bytes a canvas
// takes: R, G, B and an opaque alpha, byte by byte. A surface's 32-bit
// pixels lie in memory as B, G, R, x (PP_IMAGEDATAFORMAT_BGRA_PREMUL) or
// R, G, B, x (PP_IMAGEDATAFORMAT_RGBA_PREMUL); the x byte is not read.
//
// The bridge sits below the engine, so the fast converter (the engine's
// translation loops at its SIMD level) is handed to it from above; the
// plain loop here is the model it must equal and the bridge's default.
// Converters are called on the bridge's thread, one call at a time.
#ifndef WEB_RGBACONVERTER_H
#define WEB_RGBACONVERTER_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pp/Types.h"

namespace web {

// Converts `height` rows of `width` pixels (both above 0) of `format`,
// rows `inStride` bytes apart from `in`, into R, G, B, 0xff bytes, rows
// `outStride` bytes apart from `out`. The areas do not overlap; strides are
// multiples of 4.
using RgbaConverter = std::function<void(
    PP_ImageDataFormat format, const std::uint8_t* in, std::size_t inStride, std::uint8_t* out,
    std::size_t outStride, std::int32_t width, std::int32_t height)>;

// The plain loop, pixel by pixel.
void convertToRgbaPlain(PP_ImageDataFormat format, const std::uint8_t* in, std::size_t inStride,
                        std::uint8_t* out, std::size_t outStride, std::int32_t width,
                        std::int32_t height);

}  // namespace web

#endif  // WEB_RGBACONVERTER_H

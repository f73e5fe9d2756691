#include "host/EngineRgba.h"

#include <memory>

#include "plat/Rect.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/TransPixelBuffer.h"

namespace host {

namespace {

// A surface's pixels as bytes in memory: B, G, R, x or R, G, B, x.
rfb::PixelFormat surfaceFormat(PP_ImageDataFormat format) {
  return format == PP_IMAGEDATAFORMAT_BGRA_PREMUL
             ? rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)
             : rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 0, 8, 16);
}

// One translating buffer per surface format, so that neither rebuilds its
// tables when the format of the surfaces changes.
class Translation {
 public:
  Translation() {
    // R, G, B, A bytes, alpha at its maximum.
    const rfb::PixelFormat canvas(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255);
    for (rfb::TransPixelBuffer& t : byFormat_) t.setPF(canvas);
  }

  void convert(PP_ImageDataFormat format, const std::uint8_t* in, std::size_t inStride,
               std::uint8_t* out, std::size_t outStride, std::int32_t width, std::int32_t height) {
    // The source is only read; the engine's buffer over caller memory takes
    // it writable.
    rfb::FullFramePixelBuffer source(surfaceFormat(format), width, height,
                                     const_cast<std::uint8_t*>(in), static_cast<int>(inStride / 4));
    rfb::TransPixelBuffer& t = byFormat_[format == PP_IMAGEDATAFORMAT_BGRA_PREMUL ? 0 : 1];
    t.setSource(&source);
    t.getImage(out, plat::Rect(0, 0, width, height), static_cast<int>(outStride / 4));
    t.setSource(nullptr);
  }

 private:
  rfb::TransPixelBuffer byFormat_[2];
};

}  // namespace

web::RgbaConverter engineRgbaConverter() {
  auto translation = std::make_shared<Translation>();
  return [translation](PP_ImageDataFormat format, const std::uint8_t* in, std::size_t inStride,
                       std::uint8_t* out, std::size_t outStride, std::int32_t width,
                       std::int32_t height) {
    translation->convert(format, in, inStride, out, outStride, width, height);
  };
}

}  // namespace host

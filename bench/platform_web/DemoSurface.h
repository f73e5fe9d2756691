// The test server's desktop as a flushed surface would carry it, for the
// bridge's benches: its 0xAARRGGBB words lie in memory as B, G, R, A, the
// browser's native format.
#ifndef BENCH_PLATFORM_WEB_DEMOSURFACE_H
#define BENCH_PLATFORM_WEB_DEMOSURFACE_H

#include <cstdint>
#include <cstring>

#include "pp/ImageBuffer.h"
#include "pp/Surface.h"
#include "rfbserver/DemoDesktop.h"
#include "rfbserver/Image.h"

namespace benchweb {

// The width x height desktop at `millis`, as a surface of its own.
inline pp::Surface demoSurface(int width, int height, std::int64_t millis, bool wholeScreen) {
  rfbserver::DemoDesktop desktop(width, height, wholeScreen);
  rfbserver::Image image(width, height);
  desktop.render(millis, image);
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  auto buffer = pp::ImageBuffer::take(bytes, false);
  std::memcpy(buffer->data(), image.pixels().data(), bytes);
  pp::Surface s;
  s.size = pp::Size(width, height);
  s.stride = width * 4;
  s.format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  s.pixels = std::move(buffer);
  return s;
}

}  // namespace benchweb

#endif  // BENCH_PLATFORM_WEB_DEMOSURFACE_H

// The page's side of the web bridge's frame messages, written plainly for
// the tests of the bridge and of rfb-host --web: surfaces made to order, a
// canvas of R, G, B, A bytes, and a message checked field by field and
// drawn on the canvas as the page draws it. Header only (the users link the
// bridge); plain functions, any thread.
#ifndef SUPPORT_WEB_PAGEMODEL_H
#define SUPPORT_WEB_PAGEMODEL_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pp/ImageBuffer.h"
#include "pp/Rect.h"
#include "pp/Surface.h"
#include "web/Bridge.h"
#include "web/FramePlacement.h"

namespace support {
namespace pagemodel {

// A width x height surface of `format`, rows `stride` bytes apart (the
// padding filled with 0xee), pixel (x, y) the word `pixel(x, y)`.
inline pp::Surface surface(std::int32_t width, std::int32_t height, std::int32_t stride,
                           PP_ImageDataFormat format,
                           const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixel) {
  auto buffer = pp::ImageBuffer::take(static_cast<std::size_t>(height) * stride, false);
  std::memset(buffer->data(), 0xee, buffer->bytes());
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t word = pixel(x, y);
      std::memcpy(buffer->data() + static_cast<std::size_t>(y) * stride + 4 * x, &word, 4);
    }
  }
  pp::Surface s;
  s.size = pp::Size(width, height);
  s.stride = stride;
  s.format = format;
  s.pixels = std::move(buffer);
  return s;
}

struct Canvas {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Canvas& o) const {
    return width == o.width && height == o.height && rgba == o.rgba;
  }
};

// What the page should show for `s`: each pixel's red, green and blue
// bytes, alpha 0xff.
inline Canvas canvasOf(const pp::Surface& s) {
  Canvas c;
  c.width = s.size.width();
  c.height = s.size.height();
  const bool bgra = s.format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  for (std::int32_t y = 0; y < c.height; ++y) {
    for (std::int32_t x = 0; x < c.width; ++x) {
      const std::uint8_t* p = s.pixels->data() + static_cast<std::size_t>(y) * s.stride + 4 * x;
      c.rgba.insert(c.rgba.end(), {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2], 0xff});
    }
  }
  return c;
}

struct Frame {
  bool whole = false;
  std::vector<pp::Rect> rects;
  web::FramePlacement placement;
};

inline std::uint32_t le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Draws the message on `canvas`, or says why the page refuses it (the
// canvas then untouched).
inline std::string draw(const std::uint8_t* data, std::size_t size, Canvas* canvas, Frame* frame) {
  if (size < web::Bridge::kFrameHeaderBytes) return "shorter than a header";
  if (le(data, 2) != web::Bridge::kFrameKind) return "not a frame";
  const std::size_t header = le(data + 2, 2);
  if (header != web::Bridge::kFrameHeaderBytes) return "header bytes";
  const std::int64_t width = le(data + 4, 4);
  const std::int64_t height = le(data + 8, 4);
  const std::uint32_t flags = le(data + 12, 4);
  const std::uint32_t count = le(data + 16, 4);
  Frame f;
  web::FramePlacement& p = f.placement;
  p.x = le(data + 20, 4);
  p.y = le(data + 24, 4);
  p.width = le(data + 28, 4);
  p.height = le(data + 32, 4);
  p.desktopWidth = le(data + 36, 4);
  p.desktopHeight = le(data + 40, 4);
  if (width == 0 || height == 0) return "empty picture";
  if (std::int64_t{p.x} + p.width > width || std::int64_t{p.y} + p.height > height) {
    return "the desktop outside the picture";
  }
  if (flags & ~web::Bridge::kFrameWhole) return "unknown flags";
  f.whole = flags != 0;
  if (!f.whole && (width != canvas->width || height != canvas->height)) return "a change of size";
  Canvas out = *canvas;
  if (f.whole) {
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);
    out.rgba.assign(static_cast<std::size_t>(width * height * 4), 0);
  }
  std::size_t at = header;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - at < web::Bridge::kRectHeaderBytes) return "rectangle header cut";
    const std::int64_t x = le(data + at, 4);
    const std::int64_t y = le(data + at + 4, 4);
    const std::int64_t w = le(data + at + 8, 4);
    const std::int64_t h = le(data + at + 12, 4);
    at += web::Bridge::kRectHeaderBytes;
    if (w == 0 || h == 0 || x + w > width || y + h > height) return "rectangle outside";
    if (static_cast<std::uint64_t>(size - at) < static_cast<std::uint64_t>(w * h * 4)) {
      return "pixels cut";
    }
    for (std::int64_t row = 0; row < h; ++row) {
      std::memcpy(out.rgba.data() + ((y + row) * width + x) * 4, data + at, w * 4);
      at += w * 4;
    }
    f.rects.emplace_back(x, y, w, h);
  }
  if (at != size) return "bytes after the last rectangle";
  *canvas = std::move(out);
  *frame = std::move(f);
  return "";
}

}  // namespace pagemodel
}  // namespace support

#endif  // SUPPORT_WEB_PAGEMODEL_H

/*
 * Named constructors for RectSpec: each sets the encoding and only the fields that this kind of
 * rectangle uses, and leaves the rest at their defaults.
 */
#include "rfbserver/Script.h"

namespace rfbserver {

RectSpec RectSpec::pixels(int32_t e, const Rect& r, EncodeOptions options) {
  RectSpec s;
  s.encoding = e;
  s.rect = r;
  s.options = std::move(options);
  return s;
}

RectSpec RectSpec::copy(const Rect& r, int srcX, int srcY) {
  RectSpec s;
  s.encoding = encoding::kCopyRect;
  s.rect = r;
  s.srcX = srcX;
  s.srcY = srcY;
  return s;
}

// The rectangle sits at the origin and carries the new desktop size.
RectSpec RectSpec::desktopSize(int width, int height) {
  RectSpec s;
  s.encoding = encoding::kDesktopSize;
  s.rect = Rect{0, 0, width, height};
  return s;
}

// The rectangle's x and y carry the hotspot and its size comes from the image, which is copied
// into the spec.
RectSpec RectSpec::cursorShape(const Image& image, int hotX, int hotY) {
  RectSpec s;
  s.encoding = encoding::kCursor;
  s.rect = Rect{hotX, hotY, image.width(), image.height()};
  s.cursor = image;
  return s;
}

// Built on cursorShape, then given the alpha encoding and the encoding its pixels go in.
RectSpec RectSpec::alphaCursor(const Image& image, int hotX, int hotY, int32_t inner) {
  RectSpec s = cursorShape(image, hotX, hotY);
  s.encoding = encoding::kCursorWithAlpha;
  s.innerEncoding = inner;
  return s;
}

// Setting data makes the session send these bytes after the header in place of encoded pixels.
RectSpec RectSpec::verbatim(int32_t e, const Rect& r, std::vector<uint8_t> data) {
  RectSpec s;
  s.encoding = e;
  s.rect = r;
  s.data = std::move(data);
  return s;
}

}  // namespace rfbserver

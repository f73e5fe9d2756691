/*
 * Stores pixels row-major in one vector of 0xAARRGGBB values, width_ per row. fill clips to the
 * image, while crop refuses any rectangle outside it; resized and premultiplied return new images
 * and leave this one unchanged.
 */
#include "rfbserver/Image.h"

#include <algorithm>
#include <stdexcept>

namespace rfbserver {

Image::Image(int width, int height, uint32_t fill) : width_(width), height_(height) {
  if (width < 0 || height < 0 || width > 65535 || height > 65535)
    throw std::invalid_argument("image size out of range");
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

void Image::fill(const Rect& r, uint32_t colour) {
  // Clip to the image: Rect{-2, 0, 5, 1} on a width of 10 fills x 0 to 2.
  int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  int x1 = std::min(r.x + r.w, width_), y1 = std::min(r.y + r.h, height_);
  // Nothing lies inside after clipping; an empty vertical range simply skips the loop.
  if (x0 >= x1) return;
  for (int y = y0; y < y1; ++y)
    std::fill(pixels_.begin() + static_cast<size_t>(y) * width_ + x0,
              pixels_.begin() + static_cast<size_t>(y) * width_ + x1, colour);
}

bool Image::contains(const Rect& r) const {
  return r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && r.x + r.w <= width_ &&
         r.y + r.h <= height_;
}

Image Image::crop(const Rect& r) const {
  if (!contains(r)) throw std::invalid_argument("crop outside the image");
  Image out(r.w, r.h);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) out.set(x, y, at(r.x + x, r.y + y));
  return out;
}

Image Image::resized(int width, int height, uint32_t fill) const {
  Image out(width, height, fill);
  // Only the overlap of the old and new sizes is copied, anchored at the top-left.
  for (int y = 0; y < std::min(height, height_); ++y)
    for (int x = 0; x < std::min(width, width_); ++x) out.set(x, y, at(x, y));
  return out;
}

Image Image::premultiplied() const {
  Image out = *this;
  for (auto& c : out.pixels_) {
    uint32_t a = alphaOf(c);
    // Rounded to nearest: red 200 at alpha 128 gives (25600 + 127) / 255 = 100; alpha is kept.
    c = rgb((redOf(c) * a + 127) / 255, (greenOf(c) * a + 127) / 255, (blueOf(c) * a + 127) / 255,
            a);
  }
  return out;
}

}  // namespace rfbserver

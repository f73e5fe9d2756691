// The server's source pixels: a width x height array of colours with alpha,
// independent of any wire pixel format. Updates, cursors and the generated
// desktop are all drawn into Images and translated into the client's format
// only when a rectangle is encoded. A plain value type.
#ifndef RFBSERVER_IMAGE_H
#define RFBSERVER_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rfbserver {

// Colours are 0xAARRGGBB.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr uint32_t redOf(uint32_t c) {
  return (c >> 16) & 0xFF;
}
constexpr uint32_t greenOf(uint32_t c) {
  return (c >> 8) & 0xFF;
}
constexpr uint32_t blueOf(uint32_t c) {
  return c & 0xFF;
}
constexpr uint32_t alphaOf(uint32_t c) {
  return c >> 24;
}

// x, y of the top-left corner and the size; empty when w or h is 0.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

class Image {
 public:
  Image() = default;
  // Every pixel starts as fill. Throws std::invalid_argument for negative
  // or absurd sizes (above 65535 on a side).
  Image(int width, int height, uint32_t fill = rgb(0, 0, 0));

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void set(int x, int y, uint32_t colour) { pixels_[static_cast<size_t>(y) * width_ + x] = colour; }
  // Row y's pixels, left to right.
  const uint32_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  // Fills r clipped to the image.
  void fill(const Rect& r, uint32_t colour);
  // True when r lies wholly inside the image.
  bool contains(const Rect& r) const;
  // A copy of r (which must lie inside).
  Image crop(const Rect& r) const;
  // A copy resized to width x height; new pixels take fill.
  Image resized(int width, int height, uint32_t fill = rgb(0, 0, 0)) const;
  // Colours multiplied by their alpha, as cursor-with-alpha data travels.
  Image premultiplied() const;
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_IMAGE_H

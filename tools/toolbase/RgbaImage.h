// toolbase::RgbaImage: a picture as 8-bit red, green, blue and alpha bytes,
// rows packed, as the PNG files hold it. A plain value; no threads.
#ifndef TOOLBASE_RGBAIMAGE_H
#define TOOLBASE_RGBAIMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace toolbase {

struct RgbaImage {
  RgbaImage() {}
  // Every pixel transparent black.
  RgbaImage(int w, int h)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {}

  // The four bytes of (x, y); x and y must lie inside.
  uint8_t* at(int x, int y) {
    return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4];
  }
  const uint8_t* at(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4];
  }

  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

}  // namespace toolbase

#endif  // TOOLBASE_RGBAIMAGE_H

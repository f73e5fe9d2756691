#include "xpicture/TestPicture.h"

#include <cstring>

namespace xpicture {

namespace {

const uint8_t kPalette[12][3] = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},    {0, 0, 255},  {255, 255, 0},
    {0, 255, 255}, {255, 0, 255},   {40, 90, 160}, {200, 120, 30}, {90, 90, 90}, {230, 230, 210},
};

uint32_t next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

void set(toolbase::RgbaImage& image, int x, int y, const uint8_t* rgb) {
  uint8_t* p = image.at(x, y);
  p[0] = rgb[0];
  p[1] = rgb[1];
  p[2] = rgb[2];
  p[3] = 255;
}

// Whether the cursor pixel (x, y) is inside its shape, and whether it is
// the outline (background colour) rather than the body.
bool cursorInside(int x, int y) {
  return x <= y && x < 12 && y < 15;
}
bool cursorOutline(int x, int y) {
  return x == 0 || x == y || y == 14 || x == 11;
}

}  // namespace

toolbase::RgbaImage testPicture(int width, int height, uint32_t seed) {
  toolbase::RgbaImage image(width, height);
  uint32_t random = seed * 2654435761u + 1;
  const int band = height / 4;
  const uint8_t tint = static_cast<uint8_t>(seed * 53);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t rgb[3];
      if (y < band) {
        // Smooth in both directions: many colours, little repetition.
        rgb[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
        rgb[1] = static_cast<uint8_t>(y * 255 / (band > 1 ? band - 1 : 1));
        rgb[2] = static_cast<uint8_t>(tint + (x ^ y));
      } else if (y < 3 * band && x < width / 2) {
        // Solid blocks of 24 x 20 pixels, off the 16-pixel tile grid.
        const int bx = (x + static_cast<int>(seed)) / 24, by = (y - band) / 20;
        const uint8_t* c = kPalette[(bx * 7 + by * 5 + seed) % 12];
        memcpy(rgb, c, 3);
      } else if (y < 2 * band) {
        // One-pixel checkerboard beside two-pixel stripes.
        const bool on = x < 3 * width / 4 ? ((x + y) & 1) != 0 : ((x / 2) & 1) != 0;
        memcpy(rgb, kPalette[on ? 8 + seed % 4 : 11], 3);
      } else if (y < 3 * band) {
        // A few colours in runs, as flat artwork has.
        const int run = (x / 5 + y / 3 + static_cast<int>(seed)) % 9;
        memcpy(rgb, kPalette[run < 6 ? 1 : run], 3);
      } else {
        memcpy(rgb, kPalette[1], 3);
      }
      set(image, x, y, rgb);
    }
  }
  // Text-like detail at the bottom: short dark strokes on white.
  for (int line = 3 * band + 4; line + 10 < height; line += 14) {
    for (int x = 4; x + 8 < width; x += 7) {
      const uint32_t glyph = next(&random);
      for (int dy = 0; dy < 9; dy++)
        for (int dx = 0; dx < 5; dx++)
          if ((glyph >> ((dy * 5 + dx) % 24)) & (dy % 3 == 0 ? 1 : (dx == 0 || dx == 4)))
            set(image, x + dx, line + dy, kPalette[(glyph >> 29) == 0 ? 4 : 0]);
    }
  }
  return image;
}

void cursorBitmaps(uint8_t* source, uint8_t* mask) {
  const int rowBytes = kCursorSide / 8;
  memset(source, 0, rowBytes * kCursorSide);
  memset(mask, 0, rowBytes * kCursorSide);
  for (int y = 0; y < kCursorSide; y++) {
    for (int x = 0; x < kCursorSide; x++) {
      if (!cursorInside(x, y)) continue;
      const int byte = y * rowBytes + x / 8;
      const uint8_t bit = static_cast<uint8_t>(1 << (x % 8));
      mask[byte] |= bit;
      if (!cursorOutline(x, y)) source[byte] |= bit;
    }
  }
}

toolbase::RgbaImage cursorPicture() {
  // Only as large as the shape: a client keeps no transparent margin.
  toolbase::RgbaImage image(12, 15);
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < image.width; x++) {
      if (!cursorInside(x, y)) continue;
      set(image, x, y, cursorOutline(x, y) ? kCursorBackground : kCursorForeground);
    }
  }
  return image;
}

}  // namespace xpicture

#include "rfbserver/DemoDesktop.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace rfbserver {

namespace {

// Position bouncing between 0 and range.
int bounce(int64_t t, int range) {
  if (range <= 0) return 0;
  int64_t p = t % (2 * static_cast<int64_t>(range));
  return static_cast<int>(p < range ? p : 2 * range - p);
}

}  // namespace

DemoDesktop::DemoDesktop(int width, int height, bool wholeScreen)
    : width_(width), height_(height), wholeScreen_(wholeScreen) {
  if (width < 64 || height < 64) throw std::invalid_argument("demo desktop needs 64x64 at least");
}

void DemoDesktop::render(int64_t millis, Image& image) const {
  if (image.width() != width_ || image.height() != height_)
    throw std::invalid_argument("frame size differs from the desktop");
  // The gradient drifts one step a second: most frames change only where
  // the shapes and the counter are, so updates stay small.
  const int shift = static_cast<int>((millis / (wholeScreen_ ? 16 : 1000)) % 128);
  // Red by column, green by row, blue rising and falling along x + y: made
  // from tables, so that a frame costs little more than its stores.
  std::vector<uint32_t> red(static_cast<size_t>(width_));
  for (int x = 0; x < width_; ++x) red[x] = rgb(static_cast<uint32_t>(x * 255 / width_), 0, 0);
  std::vector<uint32_t> blue(static_cast<size_t>(width_) + 512);
  for (size_t i = 0; i < blue.size(); ++i) {
    const uint32_t b = i % 512;
    blue[i] = b > 255 ? 511 - b : b;
  }
  for (int y = 0; y < height_; ++y) {
    const uint32_t green = static_cast<uint32_t>(y * 255 / height_) << 8;
    const uint32_t* b = blue.data() + (y + shift * 4) % 512;
    for (int x = 0; x < width_; ++x) image.set(x, y, red[x] | green | b[x]);
  }
  // A bouncing disc.
  const int radius = std::max(8, std::min(width_, height_) / 10);
  const int cx = radius + bounce(millis / 8, width_ - 2 * radius);
  const int cy = radius + bounce(millis / 11, height_ - 2 * radius);
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x)
      if (x >= 0 && y >= 0 && x < width_ && y < height_ &&
          (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
        image.set(x, y, rgb(230, 40, 40));
  // A bouncing square with a border.
  const int side = radius * 2;
  const int sx = bounce(millis / 13 + 300, width_ - side);
  const int sy = bounce(millis / 7 + 100, height_ - side);
  image.fill(Rect{sx, sy, side, side}, rgb(20, 20, 60));
  image.fill(Rect{sx + 3, sy + 3, side - 6, side - 6}, rgb(60, 140, 250));
  // The counter: tenths of seconds, six digits, on a dark panel.
  const int digitW = 14, digitH = 24, gap = 6;
  const int panelW = 6 * (digitW + gap) + gap;
  image.fill(Rect{8, 8, panelW, digitH + 2 * gap}, rgb(16, 16, 16));
  int64_t value = (millis / 100) % 1000000;
  for (int i = 5; i >= 0; --i) {
    drawDigit(image, 8 + gap + i * (digitW + gap), 8 + gap, static_cast<int>(value % 10),
              rgb(80, 255, 120));
    value /= 10;
  }
}

void DemoDesktop::drawDigit(Image& image, int x, int y, int digit, uint32_t colour) const {
  // Segments a..g of a seven-segment digit, as bit masks per digit.
  static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const int w = 14, h = 24, t = 3;
  const Rect segs[7] = {
      {x, y, w, t},                      // a: top
      {x + w - t, y, t, h / 2},          // b: upper right
      {x + w - t, y + h / 2, t, h / 2},  // c: lower right
      {x, y + h - t, w, t},              // d: bottom
      {x, y + h / 2, t, h / 2},          // e: lower left
      {x, y, t, h / 2},                  // f: upper left
      {x, y + h / 2 - t / 2, w, t},      // g: middle
  };
  for (int s = 0; s < 7; ++s)
    if (kSegments[digit] & (1 << s)) image.fill(segs[s], colour);
}

Image DemoDesktop::cursor() {
  const int w = 12, h = 18;
  Image img(w, h, rgb(0, 0, 0, 0));
  for (int y = 0; y < h; ++y) {
    const int span = std::min(y, w - 1);
    for (int x = 0; x <= span; ++x) {
      const bool edge = x == 0 || x == span || y == h - 1;
      img.set(x, y, edge ? rgb(0, 0, 0) : rgb(255, 255, 255));
    }
    // A half-transparent shadow to the right of the arrow.
    if (span + 1 < w) img.set(span + 1, y, rgb(0, 0, 0, 96));
  }
  return img;
}

}  // namespace rfbserver

// Points and rectangles in pixel coordinates, the unit every pixel operation
// of the engine addresses.
//
// A Rect holds the pixels with tl.x <= x < br.x and tl.y <= y < br.y: the
// top-left corner is inside, the bottom-right corner just outside. A Rect
// whose extent is not positive in either axis is empty. Both are plain
// values with no locks.
#ifndef PLAT_RECT_H
#define PLAT_RECT_H

#include <cstddef>
#include <cstdint>

namespace plat {

struct Point {
  int32_t x = 0;
  int32_t y = 0;

  constexpr Point() = default;
  constexpr Point(int32_t x_, int32_t y_) : x(x_), y(y_) {}

  constexpr bool operator==(const Point& p) const { return x == p.x && y == p.y; }
  constexpr bool operator!=(const Point& p) const { return !(*this == p); }
  constexpr Point operator+(const Point& p) const { return Point(x + p.x, y + p.y); }
  constexpr Point operator-(const Point& p) const { return Point(x - p.x, y - p.y); }
  constexpr Point operator-() const { return Point(-x, -y); }
};

struct Rect {
  // Size of the buffer print() fills; every text form fits in it.
  static constexpr size_t kTextSize = 64;

  Point tl;
  Point br;

  constexpr Rect() = default;
  constexpr Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) : tl(x1, y1), br(x2, y2) {}
  constexpr Rect(const Point& tl_, const Point& br_) : tl(tl_), br(br_) {}

  // The rectangle of the given size whose top-left corner is (x, y).
  static constexpr Rect fromXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
    return Rect(x, y, x + w, y + h);
  }

  constexpr int32_t width() const { return br.x - tl.x; }
  constexpr int32_t height() const { return br.y - tl.y; }
  constexpr bool isEmpty() const { return tl.x >= br.x || tl.y >= br.y; }
  // Pixel count, never negative; 64-bit so that no size can overflow it.
  constexpr int64_t area() const {
    return isEmpty() ? 0 : static_cast<int64_t>(width()) * static_cast<int64_t>(height());
  }

  constexpr bool operator==(const Rect& r) const { return tl == r.tl && br == r.br; }
  constexpr bool operator!=(const Rect& r) const { return !(*this == r); }

  // Whether every corner of r lies within this rectangle's bounds (an empty
  // r placed inside counts as enclosed).
  constexpr bool encloses(const Rect& r) const {
    return r.tl.x >= tl.x && r.tl.y >= tl.y && r.br.x <= br.x && r.br.y <= br.y;
  }
  constexpr bool contains(const Point& p) const {
    return p.x >= tl.x && p.x < br.x && p.y >= tl.y && p.y < br.y;
  }
  constexpr bool overlaps(const Rect& r) const { return !intersect(r).isEmpty(); }

  // The common part of both rectangles. An empty result has its
  // bottom-right pulled onto its top-left in each axis where it would be
  // inverted, so width and height are never negative.
  constexpr Rect intersect(const Rect& r) const {
    Rect result(tl.x > r.tl.x ? tl.x : r.tl.x, tl.y > r.tl.y ? tl.y : r.tl.y,
                br.x < r.br.x ? br.x : r.br.x, br.y < r.br.y ? br.y : r.br.y);
    if (result.br.x < result.tl.x) result.br.x = result.tl.x;
    if (result.br.y < result.tl.y) result.br.y = result.tl.y;
    return result;
  }

  // The smallest rectangle holding both; an empty operand adds nothing.
  Rect unionBoundary(const Rect& r) const;

  // This rectangle moved by p.
  constexpr Rect translate(const Point& p) const { return Rect(tl + p, br + p); }

  // Appends "x1,y1 to x2,y2" to a NUL-terminated buffer, cut to fit
  // bufferSize (normally kTextSize).
  void print(char* buffer, size_t bufferSize) const;
};

// Holds the text form of a Rect, for messages: RectText(r).text.
struct RectText {
  explicit RectText(const Rect& r);
  char text[Rect::kTextSize];
};

}  // namespace plat

#endif  // PLAT_RECT_H

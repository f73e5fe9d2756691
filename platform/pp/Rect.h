// A rectangle: its top-left corner and its size (never negative). A value;
// any thread.
#ifndef PP_RECT_H
#define PP_RECT_H

#include <cstdint>

#include "pp/Point.h"
#include "pp/Size.h"

namespace pp {

class Rect {
 public:
  // A default Point and a 0 × 0 size.
  Rect() = default;
  // The Size constructor stores a negative side as 0, so Rect(0, 0, -5, 10) has width 0 and height
  // 10.
  Rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
      : point_(x, y), size_(width, height) {}
  explicit Rect(const Size& size) : size_(size) {}
  Rect(const Point& point, const Size& size) : point_(point), size_(size) {}

  std::int32_t x() const { return point_.x(); }
  std::int32_t y() const { return point_.y(); }
  std::int32_t width() const { return size_.width(); }
  std::int32_t height() const { return size_.height(); }
  const Point& point() const { return point_; }
  const Size& size() const { return size_; }

  // Equal only when both corner and size match, so two empty rectangles at different corners are
  // unequal.
  bool operator==(const Rect& other) const {
    return point_ == other.point_ && size_ == other.size_;
  }
  bool operator!=(const Rect& other) const { return !(*this == other); }

 private:
  Point point_;
  Size size_;
};

}  // namespace pp

#endif  // PP_RECT_H

// A position in the plug-in's view, in pixels. A value; any thread.
#ifndef PP_POINT_H
#define PP_POINT_H

#include <cstdint>

namespace pp {

class Point {
 public:
  Point() = default;
  Point(std::int32_t x, std::int32_t y) : x_(x), y_(y) {}

  std::int32_t x() const { return x_; }
  std::int32_t y() const { return y_; }
  void set_x(std::int32_t x) { x_ = x; }
  void set_y(std::int32_t y) { y_ = y; }

  bool operator==(const Point& other) const { return x_ == other.x_ && y_ == other.y_; }
  bool operator!=(const Point& other) const { return !(*this == other); }

 private:
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
};

}  // namespace pp

#endif  // PP_POINT_H

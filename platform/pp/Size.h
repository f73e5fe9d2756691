// A width and a height in pixels. A negative side given to the constructor
// or a setter is stored as 0, so a size is never negative. A value; any
// thread.
#ifndef PP_SIZE_H
#define PP_SIZE_H

#include <cstdint>

namespace pp {

class Size {
 public:
  Size() = default;
  Size(std::int32_t width, std::int32_t height)
      : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height) {}

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  void set_width(std::int32_t width) { width_ = width < 0 ? 0 : width; }
  void set_height(std::int32_t height) { height_ = height < 0 ? 0 : height; }

  // True when either side is 0.
  bool IsEmpty() const { return width_ == 0 || height_ == 0; }
  // width × height without overflow.
  std::int64_t GetArea() const { return static_cast<std::int64_t>(width_) * height_; }

  bool operator==(const Size& other) const {
    return width_ == other.width_ && height_ == other.height_;
  }
  bool operator!=(const Size& other) const { return !(*this == other); }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace pp

#endif  // PP_SIZE_H

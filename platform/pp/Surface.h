// What a flush showed: the contents a pp::Graphics2D had been given, as the
// browser side hands them to the page. A value; copies share the pixels,
// which nobody writes any more. Any thread.
#ifndef PP_SURFACE_H
#define PP_SURFACE_H

#include <cstdint>
#include <memory>

#include "pp/ImageBuffer.h"
#include "pp/Size.h"
#include "pp/Types.h"

namespace pp {

struct Surface {
  PP_Resource graphics = 0;  // the graphics flushed
  Size size;
  std::int32_t stride = 0;  // bytes from one row to the next
  PP_ImageDataFormat format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  bool always_opaque = false;  // the page shows alpha as 0xff
  std::shared_ptr<const ImageBuffer> pixels;  // size.height() × stride bytes

  // The pixel at (x, y), which must lie inside the size.
  std::uint32_t pixel(std::int32_t x, std::int32_t y) const {
    return reinterpret_cast<const std::uint32_t*>(pixels->data() +
                                                  static_cast<std::size_t>(y) * stride)[x];
  }
};

}  // namespace pp

#endif  // PP_SURFACE_H

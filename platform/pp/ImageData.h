// An image the plug-in fills and hands to a pp::Graphics2D: 32-bit pixels in
// one of the browser's formats, rows `stride` bytes apart (the stride may be
// more than width × 4).
//
// A value: copies share the pixels and the resource. Made on the main thread
// (elsewhere the constructor throws std::logic_error) for a live instance;
// the browser may refuse it (an unknown format, an empty or too large size,
// a gone instance, no browser core, or a test hook), which gives a null
// image. The pixels are written on the main thread by their owner until
// ReplaceContents takes them; reading the description is safe anywhere.
#ifndef PP_IMAGEDATA_H
#define PP_IMAGEDATA_H

#include <cstdint>
#include <memory>

#include "pp/ImageBuffer.h"
#include "pp/InstanceHandle.h"
#include "pp/Point.h"
#include "pp/Size.h"
#include "pp/Types.h"

namespace pp {

class ImageData {
 public:
  // The largest image accepted, in bytes.
  static constexpr std::int64_t kMaxBytes = std::int64_t{1} << 30;

  // Null.
  ImageData();
  // An image of `size` in `format`, zero-filled when `init_to_zero`
  // (otherwise its pixels are left as the browser's pool had them).
  ImageData(const InstanceHandle& instance, PP_ImageDataFormat format, const Size& size,
            bool init_to_zero);

  // The browser's own layout: BGRA premultiplied unless the browser side
  // says otherwise. Any thread.
  static PP_ImageDataFormat GetNativeImageDataFormat();
  // Formats the browser makes images in: 0 and 1.
  static bool IsImageDataFormatSupported(PP_ImageDataFormat format);

  bool is_null() const { return resource_ == 0; }
  PP_Resource pp_resource() const { return resource_; }
  PP_ImageDataFormat format() const { return format_; }
  Size size() const { return size_; }
  std::int32_t stride() const { return stride_; }
  // The first row, or null for a null image.
  void* data() const { return buffer_ ? buffer_->data() : nullptr; }
  // The pixel word at `coord`, or null for a null image or a point outside it.
  std::uint32_t* GetAddr32(const Point& coord) const;

 private:
  friend class Graphics2D;

  PP_Resource resource_ = 0;
  PP_ImageDataFormat format_ = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  Size size_;
  std::int32_t stride_ = 0;
  std::shared_ptr<ImageBuffer> buffer_;
};

}  // namespace pp

#endif  // PP_IMAGEDATA_H

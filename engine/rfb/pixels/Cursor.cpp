/*
 * Shared cursor code: the size check, raw access to the whole image, and the final crop step that
 * replaces the image with a smaller buffer.
 */
#include "rfb/pixels/Cursor.h"

#include "plat/Exception.h"

namespace rfb {

Cursor::Cursor(const PixelFormat& pf, ColourMap* colourMap) : image_(pf, 0, 0, colourMap) {}

void Cursor::checkSize(int width, int height) {
  if (width < 0 || height < 0) throw plat::ExceptionFmt("Bad cursor size %dx%d", width, height);
  if (width > kMaxSide || height > kMaxSide)
    throw plat::ExceptionFmt("Cursor too large: %dx%d (largest accepted %dx%d)", width, height,
                             kMaxSide, kMaxSide);
}

const uint8_t* Cursor::pixels() const {
  int stride = 0;
  return image_.getPixelsR(image_.getRect(), &stride);
}

void Cursor::cropImageTo(const plat::Rect& busy) {
  // An empty busy area gives 0 bytes and a null block, so getImage is skipped and the image
  // becomes that empty rectangle.
  const int64_t bytes = ManagedPixelBuffer::checkedSizeBytes(getPF(), busy.width(), busy.height());
  uint8_t* block = bytes ? new uint8_t[static_cast<size_t>(bytes)] : nullptr;
  if (block) image_.getImage(block, busy);
  image_.setBuffer(block, static_cast<int>(bytes), busy);
}

}  // namespace rfb

/*
 * Builds the frame message for a newly flushed surface. After checking that the surface can be
 * read, it asks the change finder for the rectangles that differ from the shown surface, or takes
 * the whole surface when there is nothing comparable. It then sizes the message, grows the reused
 * buffer at most once, and writes the little-endian header with the placement. Each rectangle's
 * header follows, with its pixels converted by the converter. data, size and rectCount describe
 * the last message that returned kWritten.
 */
#include "web/FrameWriter.h"

#include <utility>
#include <vector>

#include "web/Bridge.h"

namespace web {

namespace {

// Writes the value little-endian, whatever the host's byte order.
void putU16(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

// A rectangle's header plus 4 bytes per pixel.
std::size_t rectBytes(const pp::Rect& r) {
  return Bridge::kRectHeaderBytes +
         4 * static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
}

}  // namespace

FrameWriter::FrameWriter(RgbaConverter convert) : convert_(std::move(convert)) {}

bool FrameWriter::usable(const pp::Surface& s) {
  if (!s.pixels || s.size.width() <= 0 || s.size.height() <= 0 || s.stride % 4 != 0 ||
      s.stride / 4 < s.size.width() ||
      (s.format != PP_IMAGEDATAFORMAT_BGRA_PREMUL && s.format != PP_IMAGEDATAFORMAT_RGBA_PREMUL)) {
    return false;
  }
  // The last row needs only its pixels, not a full stride: height 3, stride 4096 and width 1000
  // need 2 * 4096 + 4000 = 12192 bytes.
  const std::size_t rows = static_cast<std::size_t>(s.size.height()) - 1;
  return rows * static_cast<std::size_t>(s.stride) + 4 * static_cast<std::size_t>(s.size.width()) <=
         s.pixels->bytes();
}

std::uint8_t* FrameWriter::reserve(std::size_t bytes) {
  // The buffer only grows, so once the largest message has been written no later write allocates.
  if (bytes > capacity_) {
    buffer_.reset();  // the old block goes before the new one is made
    buffer_.reset(new std::uint8_t[bytes]);
    capacity_ = bytes;
  }
  return buffer_.get();
}

FrameWriter::Result FrameWriter::write(const pp::Surface* shown, const pp::Surface& now,
                                       const FramePlacement& placement) {
  if (!usable(now)) return Result::kUnusable;
  const std::int32_t width = now.size.width();
  const std::int32_t height = now.size.height();
  // Without a comparable shown surface, the page gets all of now as one rectangle.
  const bool whole =
      shown == nullptr || !usable(*shown) || shown->size != now.size || shown->format != now.format;
  const pp::Rect all(now.size);
  const pp::Rect* rects = &all;
  std::size_t count = 1;
  if (!whole) {
    const std::vector<pp::Rect>& found = finder_.find(
        ChangeFinder::Picture{shown->pixels->data(), static_cast<std::size_t>(shown->stride)},
        ChangeFinder::Picture{now.pixels->data(), static_cast<std::size_t>(now.stride)}, width,
        height);
    // Returns before the buffer is touched, so data and size still describe the previous message.
    if (found.empty()) return Result::kUnchanged;
    rects = found.data();
    count = found.size();
  }
  // The total is summed first so that the buffer is reserved once.
  std::size_t bytes = Bridge::kFrameHeaderBytes;
  for (std::size_t i = 0; i < count; ++i) bytes += rectBytes(rects[i]);
  std::uint8_t* out = reserve(bytes);
  putU16(out, Bridge::kFrameKind);
  putU16(out + 2, Bridge::kFrameHeaderBytes);
  putU32(out + 4, static_cast<std::uint32_t>(width));
  putU32(out + 8, static_cast<std::uint32_t>(height));
  putU32(out + 12, whole ? Bridge::kFrameWhole : 0);
  putU32(out + 16, static_cast<std::uint32_t>(count));
  putU32(out + 20, placement.x);
  putU32(out + 24, placement.y);
  putU32(out + 28, placement.width);
  putU32(out + 32, placement.height);
  putU32(out + 36, placement.desktopWidth);
  putU32(out + 40, placement.desktopHeight);
  out += Bridge::kFrameHeaderBytes;
  const std::size_t stride = static_cast<std::size_t>(now.stride);
  for (std::size_t i = 0; i < count; ++i) {
    const pp::Rect& r = rects[i];
    putU32(out, static_cast<std::uint32_t>(r.x()));
    putU32(out + 4, static_cast<std::uint32_t>(r.y()));
    putU32(out + 8, static_cast<std::uint32_t>(r.width()));
    putU32(out + 12, static_cast<std::uint32_t>(r.height()));
    out += Bridge::kRectHeaderBytes;
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(r.width());
    // The output stride is rowBytes, so the rectangle's rows lie packed right after its header.
    convert_(now.format,
             now.pixels->data() + static_cast<std::size_t>(r.y()) * stride +
                 4 * static_cast<std::size_t>(r.x()),
             stride, out, rowBytes, r.width(), r.height());
    out += rowBytes * static_cast<std::size_t>(r.height());
  }
  size_ = bytes;
  rectCount_ = count;
  return Result::kWritten;
}

}  // namespace web

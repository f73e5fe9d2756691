// web::FrameWriter: the binary message that takes the page from the picture
// it shows to a newly flushed surface (the layout is in Bridge.h): the
// rectangles the change finder gives, each converted to R, G, B, 0xff, or
// the whole surface as one rectangle when the page has nothing to build on;
// with where the desktop lies in the surface.
//
// Owns the message's bytes, kept (and reused) until the next write; a
// message is read while the writer is not written to. One thread at a time.
#ifndef WEB_FRAMEWRITER_H
#define WEB_FRAMEWRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pp/Surface.h"
#include "web/ChangeFinder.h"
#include "web/FramePlacement.h"
#include "web/RgbaConverter.h"

namespace web {

class FrameWriter {
 public:
  enum class Result {
    kWritten,    // a message is ready
    kUnchanged,  // no pixel changed: nothing to send
    kUnusable,   // the surface's layout cannot be read: nothing to send
  };

  explicit FrameWriter(RgbaConverter convert = convertToRgbaPlain);

  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // The message that takes a page showing `shown` to `now`, whose desktop
  // lies at `placement`: what changed, or the whole of `now` when `shown`
  // is null, unusable, or of another size or format.
  Result write(const pp::Surface* shown, const pp::Surface& now,
               const FramePlacement& placement = FramePlacement());

  // The last message written.
  const std::uint8_t* data() const { return buffer_.get(); }
  std::size_t size() const { return size_; }
  std::size_t rectCount() const { return rectCount_; }

  // Whether the surface has pixels in one of the two formats, a positive
  // size, a stride that holds a row and is a multiple of 4, and the bytes
  // for all its rows.
  static bool usable(const pp::Surface& surface);

 private:
  // Room for `bytes`, the old contents lost.
  std::uint8_t* reserve(std::size_t bytes);

  const RgbaConverter convert_;
  ChangeFinder finder_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t rectCount_ = 0;
};

}  // namespace web

#endif  // WEB_FRAMEWRITER_H

// The bytes behind an image: what pp::ImageData fills, what
// pp::Graphics2D::ReplaceContents takes without a copy, and what the browser
// side hands the page as a flushed surface.
//
// Blocks come from a process-wide pool, as a browser keeps its shared-memory
// images: a block whose last holder lets go returns to the pool, and the next
// image of the same byte size takes it, so painting pays for its copy but not
// for fresh pages. The pool keeps a few free blocks and frees the rest.
//
// Shared through std::shared_ptr; the bytes are written only by the image's
// owner on the main thread before it hands them over. Taking and returning
// blocks is safe from any thread.
#ifndef PP_IMAGEBUFFER_H
#define PP_IMAGEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pp {

class ImageBuffer {
 public:
  // The most free blocks the pool keeps.
  static constexpr std::size_t kPoolBlocks = 6;

  // A block of `bytes` (more than 0), from the pool when one of that size is
  // free. Zeroed when `zero`, else holding whatever it held (a fresh block
  // starts zeroed). Throws std::bad_alloc.
  static std::shared_ptr<ImageBuffer> take(std::size_t bytes, bool zero);

  // Free blocks now in the pool, and blocks made fresh since the start (for
  // tests of reuse).
  static std::size_t pooledCount();
  static std::uint64_t freshCount();

  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Pool;
  friend struct Pool;

  ImageBuffer(std::unique_ptr<std::uint8_t[]> data, std::size_t bytes)
      : data_(std::move(data)), bytes_(bytes) {}

  std::unique_ptr<std::uint8_t[]> data_;
  const std::size_t bytes_;
};

}  // namespace pp

#endif  // PP_IMAGEBUFFER_H

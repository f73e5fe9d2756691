/*
 * Implements the checked frame. Each drawing call first checks its rectangle against width_ x
 * height_. It then folds what it is handed into sum_ through touch(), and only after that draws
 * into buffer_ when one is kept. reset() sets the size and format from the connection, and drawing
 * relies on it. A frame too large, or of invalid depth and bpp, keeps no buffer but still checks
 * and reads. lockDirect() and unlockDirect() must alternate, which locked_ enforces.
 */
#include "common/CheckedFrame.h"

#include <cstdio>

#include "common/FuzzCheck.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/protocol/ConnectionParameters.h"

namespace fuzz {

void CheckedFrame::reset(const rfb::ConnectionParameters& cp, rfb::ColourMap* colourMap) {
  buffer_.reset();
  pf_ = cp.pixelFormat;
  // Width and height stay zero unless both announced sides are positive. A 0 x 100 desktop gives a
  // 0 x 0 frame, where check() admits only empty rectangles at the origin.
  width_ = cp.fbWidth > 0 && cp.fbHeight > 0 ? cp.fbWidth : 0;
  height_ = width_ > 0 ? cp.fbHeight : 0;
  // This is computed in 64 bits. A 16384 x 16384 frame at 4 bytes a pixel is 1 GiB, far above
  // kMaxBytes, so it gets no buffer. A 256 x 256 frame at 4 bytes is 256 KiB and is kept.
  const int64_t bytes = int64_t(width_) * height_ * (pf_.bpp / 8);
  if (width_ > 0 && bytes <= kMaxBytes && pf_.depthAndBppAreValid())
    buffer_.reset(new rfb::ManagedPixelBuffer(pf_, width_, height_, colourMap));
}

void CheckedFrame::check(const plat::Rect& r, const char* what) const {
  // Rejects negative origins, corners past the frame and inverted rectangles. An empty rectangle
  // on the edge, such as (width_, 0)-(width_, 0), passes.
  if (r.tl.x >= 0 && r.tl.y >= 0 && r.br.x <= width_ && r.br.y <= height_ && r.br.x >= r.tl.x &&
      r.br.y >= r.tl.y)
    return;
  std::fprintf(stderr, "%s at %d,%d %dx%d outside the %dx%d frame\n", what, r.tl.x, r.tl.y,
               r.width(), r.height(), width_, height_);
  FUZZ_CHECK(!"drawing outside the frame");
}

void CheckedFrame::touch(const void* p, size_t n) {
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  // Every byte feeds the rolling hash, so a buffer shorter than n shows here as a sanitizer error.
  for (size_t i = 0; i < n; ++i) sum_ = sum_ * 31 + bytes[i];
}

void CheckedFrame::fillRect(const plat::Rect& r, uint32_t pixel) {
  check(r, "fillRect");
  // The pixel value is folded into the checksum even when no buffer is kept.
  sum_ += pixel;
  if (buffer_) rfb::fillRect(*buffer_, r, pixel);
}

void CheckedFrame::imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) {
  check(r, "imageRect");
  const rfb::PixelFormat& from = pf ? *pf : pf_;
  FUZZ_CHECK(from.depthAndBppAreValid());
  // An empty rectangle still has its format checked but needs no pixels, so pixels may then be
  // null.
  if (r.isEmpty()) return;
  FUZZ_CHECK(pixels != nullptr);
  // Reads the rectangle as tightly packed rows in the source format. For example, a 3 x 2
  // rectangle at 32 bpp reads 24 bytes.
  touch(pixels, size_t(r.area()) * (from.bpp / 8));
  if (!buffer_) return;
  if (from == pf_) {
    rfb::imageRect(*buffer_, r, pixels);
    return;
  }
  // Rows in a format of their own (JPEG's) are converted as the viewer's
  // frame converts them.
  rfb::FullFramePixelBuffer source(from, r.width(), r.height(),
                                   static_cast<uint8_t*>(const_cast<void*>(pixels)), 0);
  // renderRect converts from the source format into the frame's format at r.
  rfb::renderRect(source, plat::Point(0, 0), *buffer_, r, rfb::copyOperator);
}

uint8_t* CheckedFrame::lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf,
                                  int* strideBytes) {
  check(r, "lockDirect");
  FUZZ_CHECK(!locked_);
  // Lends nothing in three cases: no buffer is kept, the rectangle is empty, or the format is not
  // the frame's. locked_ then stays false, and the caller must draw through the other calls.
  if (!buffer_ || r.isEmpty() || !(pf == pf_)) return nullptr;
  int stride = 0;
  uint8_t* memory = buffer_->getPixelsRW(r, &stride);
  *strideBytes = stride * (pf_.bpp / 8);
  locked_ = true;
  return memory;
}

void CheckedFrame::unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) {
  FUZZ_CHECK(locked_);
  locked_ = false;
  if (!written) return;
  int stride = 0;
  // The memory handed back must be where the same rectangle's pixels start, so r must be the
  // rectangle that was locked.
  FUZZ_CHECK(memory == buffer_->getPixelsRW(r, &stride));
  // Reads each written row at the frame's stride, so only the width of r in each row is read.
  for (int y = 0; y < r.height(); ++y)
    touch(memory + size_t(y) * stride * (pf_.bpp / 8), size_t(r.width()) * (pf_.bpp / 8));
}

void CheckedFrame::copyRect(const plat::Rect& r, int srcX, int srcY) {
  check(r, "copyRect");
  // The source rectangle, of the same size at (srcX, srcY), must lie inside the frame too.
  check(plat::Rect::fromXYWH(srcX, srcY, r.width(), r.height()), "copyRect source");
  // Passes r.tl minus the source corner: a copy to (10, 10) from (4, 6) passes (6, 4).
  if (buffer_) rfb::copyRect(*buffer_, r, r.tl - plat::Point(srcX, srcY));
}

void CheckedFrame::showCursor(const rfb::Cursor& cursor) {
  const plat::Rect r = cursor.getRect();
  FUZZ_CHECK(!r.isEmpty());
  FUZZ_CHECK(r.width() <= rfb::Cursor::kMaxSide && r.height() <= rfb::Cursor::kMaxSide);
  // Cropping keeps the hotspot, point (0, 0), inside the image or on its
  // edge.
  FUZZ_CHECK(r.tl.x <= 0 && r.tl.y <= 0 && r.br.x >= 0 && r.br.y >= 0);
  int stride = 0;
  const uint8_t* pixels = cursor.image().getPixelsR(r, &stride);
  // Requires the image's rows to be packed with no padding, because sizeBytes() bytes are then
  // read from its first pixel.
  FUZZ_CHECK(stride == r.width());
  touch(pixels, size_t(cursor.image().sizeBytes()));
  // A cursor with a separate mask has that mask read too.
  if (const auto* masked = dynamic_cast<const rfb::CursorWithMask*>(&cursor))
    touch(masked->mask(), masked->maskBytes());
  uint32_t pix0 = 0, pix1 = 0;
  // The bitmap is owned here and freed on return; only its two pixel values are used.
  std::unique_ptr<uint8_t[]> bitmap(cursor.getBitmap(&pix0, &pix1));
  sum_ += pix0 + pix1;
  // Drawn at the frame's centre, which is (50, 40) for a 100 x 80 frame.
  if (buffer_) cursor.render(*buffer_, plat::Point(width_ / 2, height_ / 2));
}

void CheckedFrame::cutText(const char* text, int length) {
  FUZZ_CHECK(length >= 0 && text != nullptr);
  touch(text, size_t(length));
  // Length bytes must be followed by a NUL, so text[length] is read as well.
  FUZZ_CHECK(text[length] == '\0');
}

}  // namespace fuzz

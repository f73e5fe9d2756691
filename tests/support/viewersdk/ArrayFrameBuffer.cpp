/*
 * Keeps a frame buffer in a byte array with guard bytes at both ends and rows of width plus gap
 * pixels, filled with a known pattern and copied so untouchedOutside can find any byte changed
 * outside a rectangle. lockRectangle and unlockRectangle record every call and flag any lock that
 * is not followed by an unlock.
 */
#include "support/viewersdk/ArrayFrameBuffer.h"

#include <gtest/gtest.h>

ArrayFrameBuffer::ArrayFrameBuffer(int width, int height, const rfb::PixelFormat& format_, int gap)
    : format(format_), width_(width), height_(height), stride_(width + gap) {
  // Sized for 4-byte pixels so that tests may switch the format later.
  memory_.resize(size_t(stride_) * height_ * 4 + 2 * kGuardBytes);
  // The pattern is truncated to 8 bits: byte 40 gets 283, stored as 27.
  for (size_t i = 0; i < memory_.size(); i++) memory_[i] = static_cast<uint8_t>(i * 7 + 3);
  saved_ = memory_;
}

uint8_t* ArrayFrameBuffer::lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                                         QovViewerLockRectangleReason reason) {
  EXPECT_FALSE(locked_) << "lock while locked";
  // The whole rectangle must lie in the frame, not just its top-left pixel.
  if (refuseLocks || r.isEmpty() || !plat::Rect(0, 0, width_, height_).encloses(r)) {
    refused++;
    return nullptr;
  }
  uint8_t* pixels = at(r.tl.x, r.tl.y);
  *strideBytes = answerStrideZero ? 0 : stride_ * (format.bpp / 8);
  locks.push_back({r, pixels, reason});
  locked_ = true;
  return pixels;
}

void ArrayFrameBuffer::unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                                       QovViewerLockRectangleReason reason) {
  EXPECT_TRUE(locked_) << "unlock without a lock";
  locked_ = false;
  unlocks.push_back({r, pixels, reason});
}

uint8_t* ArrayFrameBuffer::at(int x, int y) {
  // At 4 bytes a pixel, a stride of 640 and (2, 1), this is kGuardBytes plus 2568.
  return memory_.data() + kGuardBytes + (size_t(y) * stride_ + x) * (format.bpp / 8);
}

bool ArrayFrameBuffer::untouchedOutside(const plat::Rect& r) const {
  const int bytes = format.bpp / 8;
  for (size_t i = 0; i < memory_.size(); i++) {
    if (memory_[i] == saved_[i]) continue;
    const long offset = long(i) - kGuardBytes;
    // Bytes in the leading guard map to the point (-1, -1); bytes in the trailing guard map to
    // rows at or past the height.
    const long row = offset >= 0 ? offset / (long(stride_) * bytes) : -1;
    const long column = offset >= 0 ? (offset % (long(stride_) * bytes)) / bytes : -1;
    if (!r.contains(plat::Point(static_cast<int32_t>(column), static_cast<int32_t>(row))))
      return false;
  }
  return true;
}

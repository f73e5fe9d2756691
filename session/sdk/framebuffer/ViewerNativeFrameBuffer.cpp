/*
 * Keeps the picture in one byte vector guarded by mLock. resize checks a size in 64-bit arithmetic
 * and sets width, height and stride only after the vector has changed. lockRectangleEx checks a
 * rectangle against those values while holding the write side and returns a pointer into the
 * vector, which unlockRectangleEx later releases.
 */
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"

#include <exception>

#include "session/PixelFormat.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace viewer {

constexpr uint32_t ViewerNativeFrameBuffer::kMaxSide;
constexpr size_t ViewerNativeFrameBuffer::kMaxBytes;

// Integer division: 32 bits per pixel gives 4 bytes, 24 gives 3.
ViewerNativeFrameBuffer::ViewerNativeFrameBuffer(const QovPixelFormat& format)
    : mFormat(copyPixelFormat(&format)), mBytesPerPixel(format.bitsPerPixel / 8u) {}

ViewerNativeFrameBuffer::~ViewerNativeFrameBuffer() = default;

thread::Lockable& ViewerNativeFrameBuffer::getReadLockable() {
  return mLock.getReadLockable();
}

thread::Lockable& ViewerNativeFrameBuffer::getWriteLockable() {
  return mLock.getWriteLockable();
}

void ViewerNativeFrameBuffer::resize(uint16_t width, uint16_t height) {
  if (width > kMaxSide || height > kMaxSide) UTIL_THROW(util::Exception);
  // Worked in 64 bits so the product cannot wrap: 16384 x 4 = 65536 stride, x 8192 rows =
  // 536870912 bytes, exactly kMaxBytes and accepted; one row more is refused.
  const uint64_t stride = uint64_t{width} * mBytesPerPixel;
  const uint64_t size = stride * height;
  if (size > kMaxBytes) UTIL_THROW(util::Exception);
  try {
    mPixels.resize(static_cast<size_t>(size));  // keeps the old bytes, zero-fills the rest
  } catch (const std::exception&) {
    UTIL_THROW(util::Exception);  // std::vector left the buffer as it was
  }
  // Set only after the vector resize succeeded, so a throw leaves them matching the old storage.
  mWidth = width;
  mHeight = height;
  mStride = static_cast<uint32_t>(stride);
}

void* ViewerNativeFrameBuffer::lockRectangleEx(const QovRectangle& area, int32_t& stride,
                                               QovViewerLockRectangleReason) {
  // Zeroed first so the null return and the refusal both leave stride 0.
  stride = 0;
  thread::Lockable& writeSide = mLock.getWriteLockable();
  try {
    writeSide.lock();
  } catch (const util::Exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
    return nullptr;
  }
  const int32_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  const bool inside = !mPixels.empty() && 0 <= left && left <= right &&
                      right <= static_cast<int64_t>(mWidth) && 0 <= top && top <= bottom &&
                      bottom <= static_cast<int64_t>(mHeight);
  // An empty rectangle on the far edge may still point past the storage.
  const size_t offset =
      inside ? size_t{static_cast<uint32_t>(left)} * mBytesPerPixel +
                   size_t{static_cast<uint32_t>(top)} * mStride
             : 0;
  // In an 800 x 600 picture at 4 bytes (1920000 bytes), the empty rectangle at (800, 600) passes
  // the bounds check, but its offset 3200 + 1920000 lies past the end, so it is refused.
  if (!inside || offset >= mPixels.size()) {
    // No unlock follows a refusal: release now, or the painter waits forever.
    try {
      writeSide.unlock();
    } catch (const util::Exception& e) {
      UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
    }
    throw util::Assertion(__FILE__, __LINE__, __func__);
  }
  // Example: left 10, top 2 in that picture gives offset 40 + 6400 = 6440 and stride 3200.
  stride = static_cast<int32_t>(mStride);
  return mPixels.data() + offset;
}

void ViewerNativeFrameBuffer::unlockRectangleEx(const QovRectangle&, void* pixels,
                                                QovViewerLockRectangleReason) {
  UTIL_CHECK(pixels != nullptr);
  try {
    mLock.getWriteLockable().unlock();
  } catch (const util::Exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  }
}

}  // namespace viewer

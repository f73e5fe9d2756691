// viewer::ViewerNativeFrameBuffer: the frame buffer as one block of bytes in
// a pixel format fixed at construction, rows top first, no row padding
// (stride = width x bytes per pixel, size = height x stride).
//
// The read and write sides are one recursive mutex (thread::ReadWriteLock),
// so a copy for painting and the drawing of one rectangle never overlap.
//
// Sizes are bounded before anything is allocated: a side above kMaxSide
// (the largest a 16-bit signed rectangle can address) or a picture above
// kMaxBytes is refused. A lock must lie wholly inside the picture. Both
// refusals leave the buffer as it was and hold no lock.
#ifndef SDK_FRAMEBUFFER_VIEWERNATIVEFRAMEBUFFER_H
#define SDK_FRAMEBUFFER_VIEWERNATIVEFRAMEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "thread/ReadWriteLock.h"

namespace viewer {

class ViewerNativeFrameBuffer : public ViewerFrameBuffer {
 public:
  static constexpr uint32_t kMaxSide = 32767;
  // 512 MiB: a 16384 x 8192 desktop in 32-bit pixels.
  static constexpr size_t kMaxBytes = size_t{512} << 20;

  // Width, height and stride 0, no storage. Bytes per pixel are the
  // format's bits per pixel / 8.
  explicit ViewerNativeFrameBuffer(const QovPixelFormat& format);
  ~ViewerNativeFrameBuffer() override;

  ViewerNativeFrameBuffer(const ViewerNativeFrameBuffer&) = delete;
  ViewerNativeFrameBuffer& operator=(const ViewerNativeFrameBuffer&) = delete;

  thread::Lockable& getReadLockable() override;
  thread::Lockable& getWriteLockable() override;

  uint32_t getWidth() override { return mWidth; }
  uint32_t getHeight() override { return mHeight; }
  uint32_t getStride() override { return mStride; }

  // Bytes keep their positions (after a width change old rows show at the
  // new stride until drawn again); added bytes are 0. util::Exception
  // ("resize") beyond kMaxSide a side or kMaxBytes, or when the memory
  // cannot be had; the buffer is then unchanged.
  void resize(uint16_t width, uint16_t height) override;

  // Refused (util::Assertion "lockRectangleEx", the write side released
  // first) unless the buffer holds pixels and 0 <= left <= right <= width,
  // 0 <= top <= bottom <= height, with its origin inside the storage (an
  // empty rectangle on the far edge is not). A util::Exception while taking the lock
  // is written as an error line and answered with null.
  void* lockRectangleEx(const QovRectangle& area, int32_t& stride,
                        QovViewerLockRectangleReason reason) override;
  // A util::Exception while releasing is written as an error line.
  void unlockRectangleEx(const QovRectangle& area, void* pixels,
                         QovViewerLockRectangleReason reason) override;

  QovPixelFormat getPixelFormat() override { return mFormat; }
  size_t getSize() override { return mPixels.size(); }
  uint8_t* getData() override { return mPixels.empty() ? nullptr : mPixels.data(); }

 private:
  thread::ReadWriteLock mLock;
  const QovPixelFormat mFormat;
  const uint32_t mBytesPerPixel;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mStride = 0;          // mWidth * mBytesPerPixel
  std::vector<uint8_t> mPixels;  // mHeight * mStride bytes
};

}  // namespace viewer

#endif  // SDK_FRAMEBUFFER_VIEWERNATIVEFRAMEBUFFER_H

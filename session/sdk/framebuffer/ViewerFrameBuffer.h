// viewer::ViewerFrameBuffer: the one picture of the remote desktop that the
// engine draws into (on its viewer thread, rectangle by rectangle, through
// the Viewer's lock and unlock callbacks) and the application paints from
// (on the browser's main thread).
//
// Thread rule: the pixels and the size are shared; a reader holds the read
// side and a writer the write side (getReadLockable / getWriteLockable) for
// as long as it uses them. The plain reads (width, height, stride, size,
// data, format) take no lock themselves. lockRectangleEx takes the write
// side and leaves it held until the matching unlockRectangleEx.
#ifndef SDK_FRAMEBUFFER_VIEWERFRAMEBUFFER_H
#define SDK_FRAMEBUFFER_VIEWERFRAMEBUFFER_H

#include <cstddef>
#include <cstdint>

#include "QovViewerSDK.h"
#include "thread/ReadWriteLockable.h"

namespace viewer {

class ViewerFrameBuffer : public thread::ReadWriteLockable {
 public:
  ~ViewerFrameBuffer() override = default;

  thread::Lockable& getReadLockable() override = 0;
  thread::Lockable& getWriteLockable() override = 0;

  // Pixels across and down; bytes from one row to the next.
  virtual uint32_t getWidth() = 0;
  virtual uint32_t getHeight() = 0;
  virtual uint32_t getStride() = 0;

  // Gives the picture a new size. Takes no lock: the caller holds the write
  // side. Throws util::Exception for a size the buffer refuses, unchanged.
  virtual void resize(uint16_t width, uint16_t height) = 0;

  // Takes the write side and answers the address of `area`'s top-left
  // pixel, setting `stride` to the row stride in bytes; the write side stays
  // held until unlockRectangleEx. Null (stride 0, nothing held) when taking
  // the lock failed. A rectangle outside the picture is refused with
  // util::Assertion, nothing held.
  virtual void* lockRectangleEx(const QovRectangle& area, int32_t& stride,
                                QovViewerLockRectangleReason reason) = 0;
  // Releases what lockRectangleEx took; `pixels` is what it answered
  // (util::Assertion for null).
  virtual void unlockRectangleEx(const QovRectangle& area, void* pixels,
                                 QovViewerLockRectangleReason reason) = 0;

  // The format of the pixels, fixed for the buffer's life.
  virtual QovPixelFormat getPixelFormat() = 0;
  // Bytes of pixel storage, and its first byte (null when empty).
  virtual size_t getSize() = 0;
  virtual uint8_t* getData() = 0;
};

}  // namespace viewer

#endif  // SDK_FRAMEBUFFER_VIEWERFRAMEBUFFER_H

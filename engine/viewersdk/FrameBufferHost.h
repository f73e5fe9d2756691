// qovviewersdk::FrameBufferHost: the application's frame buffer as the
// engine reaches it -- its pixel format and the application's
// lock-rectangle and unlock-rectangle callbacks. The viewer implements it
// over the callbacks the application registered; tests implement it over a
// plain array.
//
// The engine writes into the application's memory only between a lock that
// answered a pointer and the matching unlock, and only inside the locked
// rectangle. The application holds its frame buffer's write lock for that
// span. Called on the viewer thread only.
#ifndef QOVVIEWERSDK_FRAMEBUFFERHOST_H
#define QOVVIEWERSDK_FRAMEBUFFERHOST_H

#include <cstdint>

#include "QovViewerSDK.h"
#include "plat/Rect.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/ApplicationPixelBuffer.h"

namespace qovviewersdk {

class FrameBufferHost {
 public:
  virtual ~FrameBufferHost() {}

  // The format of the application's frame buffer, at the time of the call.
  virtual const rfb::PixelFormat& frameBufferFormat() const = 0;

  // The application's lock callback: locks r, which must lie wholly inside
  // the frame buffer, and answers the address of r's top-left pixel with
  // the row stride in bytes in *strideBytes; null (stride untouched) when
  // the application refuses the rectangle or has no lock callback.
  virtual uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                                 QovViewerLockRectangleReason reason) = 0;
  // The application's unlock callback: releases what lockRectangle(r, ...,
  // reason) answered as `pixels`.
  virtual void unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                               QovViewerLockRectangleReason reason) = 0;

  // lockRectangle with the stride turned into pixels of the frame-buffer
  // format: *stride is 0 when the lock is refused, and also when the
  // application answered 0 (rows then lie r's width apart).
  uint8_t* lockPixels(const plat::Rect& r, int* stride, QovViewerLockRectangleReason reason);

  // The one way the engine draws into the frame buffer: locks r with
  // `reason`, hands draw() the locked memory as a pixel buffer of r's size
  // in the frame buffer's format ((0,0) is r's top-left pixel), and unlocks
  // with the same rectangle, address and reason. A refused lock draws
  // nothing, makes no unlock and answers false; an error while drawing
  // unlocks before it goes on.
  template <typename Draw>
  bool drawLocked(const plat::Rect& r, QovViewerLockRectangleReason reason, Draw draw);
};

template <typename Draw>
bool FrameBufferHost::drawLocked(const plat::Rect& r, QovViewerLockRectangleReason reason,
                                 Draw draw) {
  // Read before the lock callback runs.
  const rfb::PixelFormat format = frameBufferFormat();
  int stride = 0;
  uint8_t* locked = lockPixels(r, &stride, reason);
  if (!locked) return false;
  try {
    ApplicationPixelBuffer pb(format, r.width(), r.height(), locked, stride);
    draw(pb);
  } catch (...) {
    unlockRectangle(r, locked, reason);
    throw;
  }
  unlockRectangle(r, locked, reason);
  return true;
}

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_FRAMEBUFFERHOST_H

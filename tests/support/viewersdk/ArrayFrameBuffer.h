// ArrayFrameBuffer: the application's frame buffer as a plain array, with
// the lock and unlock callbacks an application would give, for tests of
// code that draws through qovviewersdk::TranslatorHost.
//
// Rows are `gap` pixels wider than the frame and the whole array sits
// between guard bytes, so that a write outside a locked rectangle shows in
// untouchedOutside(). The lock checks the whole rectangle against the frame
// and refuses (null) anything not wholly inside, or everything when
// refuseLocks is set. Every lock and unlock is recorded. The connection's
// pixel format and colour map are plain fields. Single-threaded.
#ifndef SUPPORT_VIEWERSDK_ARRAYFRAMEBUFFER_H
#define SUPPORT_VIEWERSDK_ARRAYFRAMEBUFFER_H

#include <cstdint>
#include <vector>

#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/TranslatorHost.h"

class ArrayFrameBuffer : public qovviewersdk::TranslatorHost {
 public:
  static constexpr int kGuardBytes = 64;

  struct Call {
    plat::Rect r;
    uint8_t* pixels;
    QovViewerLockRectangleReason reason;
  };

  // A frame of width x height pixels of `format` (the application's 32-bit
  // BGRA layout unless given), filled with a byte pattern.
  ArrayFrameBuffer(int width, int height,
                   const rfb::PixelFormat& format = rfb::PixelFormat::rgb888(), int gap = 3);

  const rfb::PixelFormat& connectionPixelFormat() const override { return connectionFormat; }
  rfb::ColourMap* connectionColourMap() const override { return colourMap; }
  const rfb::PixelFormat& frameBufferFormat() const override { return format; }
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason reason) override;
  void unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                       QovViewerLockRectangleReason reason) override;

  // Address of pixel (x, y) of the frame.
  uint8_t* at(int x, int y);
  int strideBytes() const { return stride_ * (format.bpp / 8); }
  // Every byte outside rectangle r of the frame (gaps and guards included)
  // still holds what it held at the last snapshot().
  bool untouchedOutside(const plat::Rect& r) const;
  void snapshot() { saved_ = memory_; }

  rfb::PixelFormat connectionFormat = rfb::PixelFormat::rgb888();
  rfb::ColourMap* colourMap = nullptr;
  rfb::PixelFormat format;  // the frame buffer's; tests may change it
  bool refuseLocks = false;
  bool answerStrideZero = false;
  std::vector<Call> locks;
  std::vector<Call> unlocks;
  int refused = 0;

 private:
  const int width_, height_, stride_;
  std::vector<uint8_t> memory_, saved_;
  bool locked_ = false;
};

#endif  // SUPPORT_VIEWERSDK_ARRAYFRAMEBUFFER_H

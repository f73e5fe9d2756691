// qovviewersdk::FrameDrawer: draws the decoded rectangles of the engine's
// connection into the application's frame buffer, and clears and keeps the
// picture when the desktop changes size.
//
// Every drawing operation first asserts the rectangle against the server
// desktop with the reader's own check (rfb::checkRectInDesktop: the
// reader has refused such a rectangle already), reports its
// pixels, then maps it into the application's frame buffer -- moved by the
// display area's top-left corner and clipped to the display area -- and
// draws there through one lock and unlock of the mapped rectangle (reason
// 2, FrameBufferHost::drawLocked), converting from the connection's pixel
// format into the frame buffer's. A refused lock draws nothing and is not
// unlocked; a lock that succeeded is always unlocked, also when drawing
// fails.
//
// The frame buffer, translator and host are not owned and must outlive the
// drawer. Viewer thread only.
#ifndef QOVVIEWERSDK_FRAMEDRAWER_H
#define QOVVIEWERSDK_FRAMEDRAWER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plat/Rect.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/PixelFormatTranslator.h"
#include "viewersdk/TranslatorHost.h"

namespace qovviewersdk {

class FrameDrawer {
 public:
  // What the drawer needs of its connection.
  class Host {
   public:
    virtual ~Host() {}
    // The server desktop's size.
    virtual int desktopWidth() const = 0;
    virtual int desktopHeight() const = 0;
    // The part of the application's frame buffer that shows the desktop.
    virtual const plat::Rect& displayArea() const = 0;
    // A rectangle of `pixels` pixels is being drawn.
    virtual void pixelsDrawn(uint64_t pixels) = 0;
  };

  // A copy of part of the frame buffer, in the frame buffer's format, with
  // rows packed.
  class Picture {
   public:
    Picture() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return !pixels_; }

   private:
    friend class FrameDrawer;
    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
  };

  // frameBuffer gives the locks and the connection's pixel format.
  FrameDrawer(TranslatorHost* frameBuffer, PixelFormatTranslator* translator, Host* host);

  FrameDrawer(const FrameDrawer&) = delete;
  FrameDrawer& operator=(const FrameDrawer&) = delete;

  // The rfb::RenderingHandler operations. `pixel` holds the pixel's bytes
  // as they arrived, read as a little-endian integer. Pixels are in the
  // connection's format unless pf (own format) is given, rows packed or
  // srcStride pixels apart. copyRect also checks its source.
  void fillRect(const plat::Rect& r, uint32_t pixel);
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf = nullptr);
  void imageRect(const plat::Rect& r, const void* pixels, int srcStride);
  void copyRect(const plat::Rect& r, int srcX, int srcY);
  // Drawing without a conversion (see rfb::RenderingHandler): the frame
  // buffer's format; r's memory when r shows whole and pf is that format
  // (checked like imageRect; counted when unlocked with `written`).
  const rfb::PixelFormat* directFormat(const plat::Rect& r) const;
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf, int* strideBytes);
  void unlockDirect(const plat::Rect& r, uint8_t* memory, bool written);

  // Throws the reader's protocol error unless r lies inside the desktop.
  void checkRect(const plat::Rect& r) const;

  // Fills the display area with black (lock reason 1): zero colour and, in
  // a format with an alpha channel (the application's alpha mask), opaque
  // alpha. Every clear of the display goes through here.
  void clearDisplay();
  // Copies w x h pixels at `corner` out of the frame buffer (lock reason
  // 1). Empty when there is nothing to keep or the lock is refused. Sizes
  // are computed in 64 bits; a copy that cannot be had throws
  // plat::Exception.
  Picture keep(const plat::Point& corner, int w, int h);
  // Draws `picture` back with its top-left pixel at `corner` (lock reason
  // 1); the part outside the display area is left out.
  void restore(const Picture& picture, const plat::Point& corner);

 private:
  // Checks, counts and maps r; empty when nothing of it shows.
  plat::Rect map(const plat::Rect& r, plat::Rect* moved);
  // Draws the w x h block whose rows are `stride` pixels of pf apart into
  // the locked rectangle `area`.
  void drawStrided(const plat::Rect& area, const uint8_t* pixels, int stride,
                   const rfb::PixelFormat* pf);

  TranslatorHost* const frameBuffer_;
  PixelFormatTranslator* const translator_;
  Host* const host_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_FRAMEDRAWER_H

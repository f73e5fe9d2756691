/*
 * Turns each decoded rectangle into a call on the translator or on the frame buffer's lock. map
 * checks, counts and moves the rectangle into the display area, and the drawing methods return
 * early when nothing shows. A rectangle that shows whole goes to the translator in one call; a
 * clipped one has its source pointer advanced to the first visible pixel and is drawn row by row.
 * copyRect clips both ends together, and clearDisplay, keep and restore use the resize lock reason
 * rather than the update one.
 */
#include "viewersdk/updates/FrameDrawer.h"

#include <cstring>
#include <new>

#include "plat/Exception.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/RectBounds.h"

namespace qovviewersdk {

namespace {

const QovViewerLockRectangleReason kUpdate = QovViewerLockRectangleReasonUpdate;
const QovViewerLockRectangleReason kResize = QovViewerLockRectangleReasonResize;

// Black for a cleared display, as a pixel value in pf's byte layout: all
// colour bits zero and, where the format has an alpha channel (the one the
// application's alpha mask adds), alpha at its maximum, so that what is
// cleared shows black rather than transparent. A format without alpha
// gives all bits zero.
uint32_t blackPixel(const rfb::PixelFormat& pf) {
  uint32_t v = 0;
  // With alphaMax 255 and alphaShift 24 this gives 0xFF000000 before any swap.
  if (pf.trueColour && pf.alphaMax) v = uint32_t(pf.alphaMax) << pf.alphaShift;
  // When pf's bytes run in the other order, the value is swapped over the pixel's width: two bytes
  // at 16 bpp, else four.
  if (rfb::pixel::swapsBytes(pf))
    v = pf.bpp == 16 ? rfb::pixel::swap<2>(v) : rfb::pixel::swap<4>(v);
  return v;
}

}  // namespace

FrameDrawer::FrameDrawer(TranslatorHost* frameBuffer, PixelFormatTranslator* translator, Host* host)
    : frameBuffer_(frameBuffer), translator_(translator), host_(host) {}

void FrameDrawer::checkRect(const plat::Rect& r) const {
  rfb::checkRectInDesktop(r, host_->desktopWidth(), host_->desktopHeight());
}

plat::Rect FrameDrawer::map(const plat::Rect& r, plat::Rect* moved) {
  checkRect(r);
  // Counted before clipping: the whole rectangle's area is reported even when only part of it
  // shows.
  host_->pixelsDrawn(static_cast<uint64_t>(r.area()));
  const plat::Rect& display = host_->displayArea();
  *moved = r.translate(display.tl);
  return moved->intersect(display);
}

void FrameDrawer::fillRect(const plat::Rect& r, uint32_t pixel) {
  plat::Rect moved;
  const plat::Rect area = map(r, &moved);
  if (area.isEmpty()) return;
  uint8_t bytes[4];
  rfb::pixel::store<4>(bytes, pixel);  // the bytes as they arrived
  translator_->fillRectLocked(area, bytes, kUpdate);
}

void FrameDrawer::imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) {
  plat::Rect moved;
  const plat::Rect area = map(r, &moved);
  if (area.isEmpty()) return;
  // Not clipped, so the packed source is handed over whole.
  if (area == moved) {
    translator_->imageRectLocked(area, pixels, pf, kUpdate);
    return;
  }
  const rfb::PixelFormat& in = pf ? *pf : frameBuffer_->connectionPixelFormat();
  // Skips to the first visible pixel: the rows cut off at the top times the row width, plus the
  // columns cut off at the left, in bytes of the source format.
  const int64_t offset =
      (int64_t(area.tl.y - moved.tl.y) * r.width() + (area.tl.x - moved.tl.x)) * (in.bpp / 8);
  drawStrided(area, static_cast<const uint8_t*>(pixels) + offset, r.width(), pf);
}

void FrameDrawer::imageRect(const plat::Rect& r, const void* pixels, int srcStride) {
  // A stride of 0 or less, or one equal to the width, means the rows are packed.
  if (srcStride <= 0 || srcStride == r.width()) {
    imageRect(r, pixels, nullptr);
    return;
  }
  if (srcStride < r.width())
    throw plat::ExceptionFmt("Source stride %d is narrower than the rectangle (%d)", srcStride,
                             r.width());
  plat::Rect moved;
  const plat::Rect area = map(r, &moved);
  if (area.isEmpty()) return;
  const int bytesPerPixel = frameBuffer_->connectionPixelFormat().bpp / 8;
  // Example: with 2 rows and 3 columns cut off, a stride of 200 and 4 bytes per pixel, the offset
  // is (2*200+3)*4 = 1612 bytes.
  const int64_t offset =
      (int64_t(area.tl.y - moved.tl.y) * srcStride + (area.tl.x - moved.tl.x)) * bytesPerPixel;
  drawStrided(area, static_cast<const uint8_t*>(pixels) + offset, srcStride, nullptr);
}

void FrameDrawer::drawStrided(const plat::Rect& area, const uint8_t* pixels, int stride,
                              const rfb::PixelFormat* pf) {
  const rfb::PixelFormat& in = pf ? *pf : frameBuffer_->connectionPixelFormat();
  // Source rows lie stride pixels apart, so the pointer advances by this many bytes per row while
  // each row draws only w pixels.
  const size_t rowBytes = size_t(stride) * (in.bpp / 8);
  const int w = area.width();
  // Row by row through the translator: each row is a packed block of its own.
  frameBuffer_->drawLocked(area, kUpdate, [&](rfb::WritablePixelBuffer& pb) {
    const uint8_t* row = pixels;
    for (int y = 0; y < area.height(); ++y, row += rowBytes)
      translator_->imageRect(plat::Rect(0, y, w, y + 1), row, pf, &pb);
  });
}

const rfb::PixelFormat* FrameDrawer::directFormat(const plat::Rect&) const {
  return &frameBuffer_->frameBufferFormat();
}

uint8_t* FrameDrawer::lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf,
                                 int* strideBytes) {
  checkRect(r);
  const plat::Rect& display = host_->displayArea();
  const plat::Rect moved = r.translate(display.tl);
  // Only a rectangle shown whole gets direct memory; null sends the caller back to imageRect,
  // which clips.
  if (moved.intersect(display) != moved) return nullptr;  // clipped: imageRect does it
  return translator_->lockDirect(moved, pf, strideBytes, kUpdate);
}

void FrameDrawer::unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) {
  translator_->unlockDirect(r.translate(host_->displayArea().tl), memory, kUpdate);
  // lockDirect counts nothing, so the pixels are counted here, and only when they were written.
  if (written) host_->pixelsDrawn(static_cast<uint64_t>(r.area()));
}

void FrameDrawer::copyRect(const plat::Rect& r, int srcX, int srcY) {
  checkRect(r);
  rfb::checkCopySourceInDesktop(r, srcX, srcY, host_->desktopWidth(), host_->desktopHeight());
  plat::Rect moved;
  plat::Rect dest = map(r, &moved);
  if (dest.isEmpty()) return;
  // delta leads from destination to source: r at (50,40) copied from (10,40) gives (-40,0).
  const plat::Point delta(srcX - r.tl.x, srcY - r.tl.y);
  // Both ends inside the display area: a source cut off by it shrinks the
  // destination with it.
  const plat::Rect display = host_->displayArea();
  const plat::Rect src = dest.translate(delta).intersect(display);
  // Moving the clipped source back shrinks dest by whatever part of the source falls outside the
  // display.
  dest = src.translate(plat::Point(-delta.x, -delta.y));
  if (dest.isEmpty()) return;
  // One lock covers both rectangles, since the copy reads one and writes the other.
  const plat::Rect box = dest.unionBoundary(src);
  frameBuffer_->drawLocked(box, kUpdate, [&](rfb::WritablePixelBuffer& pb) {
    // pb covers box, so dest is moved into pb's local coordinates.
    const plat::Point origin(-box.tl.x, -box.tl.y);
    rfb::copyRect(pb, dest.translate(origin), plat::Point(-delta.x, -delta.y));
  });
}

void FrameDrawer::clearDisplay() {
  const plat::Rect display = host_->displayArea();
  if (display.isEmpty()) return;
  // Black is built in the frame buffer's own format, because this fill does not pass through the
  // translator.
  const uint32_t black = blackPixel(frameBuffer_->frameBufferFormat());
  frameBuffer_->drawLocked(display, kResize,
             [&](rfb::WritablePixelBuffer& pb) { rfb::fillRect(pb, pb.getRect(), black); });
}

FrameDrawer::Picture FrameDrawer::keep(const plat::Point& corner, int w, int h) {
  Picture picture;
  // There is nothing to keep, so the Picture stays empty.
  if (w <= 0 || h <= 0) return picture;
  const rfb::PixelFormat fbPF = frameBuffer_->frameBufferFormat();
  const int64_t bytes = rfb::ManagedPixelBuffer::checkedSizeBytes(fbPF, w, h);
  // Nothrow new turns a failed allocation into the message below instead of std::bad_alloc.
  picture.pixels_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (!picture.pixels_)
    throw plat::ExceptionFmt("Cannot keep the picture while resizing: no memory for %dx%d pixels",
                             w, h);
  const plat::Rect r = plat::Rect::fromXYWH(corner.x, corner.y, w, h);
  const bool locked = frameBuffer_->drawLocked(r, kResize, [&](rfb::WritablePixelBuffer& pb) {
    pb.getImage(picture.pixels_.get(), pb.getRect(), 0);
  });
  // A refused lock discards the buffer, so the caller gets an empty Picture rather than unfilled
  // pixels.
  if (!locked) return Picture();
  // The size and pixel width are set only after the copy succeeded.
  picture.width_ = w;
  picture.height_ = h;
  picture.bytesPerPixel_ = fbPF.bpp / 8;
  return picture;
}

void FrameDrawer::restore(const Picture& picture, const plat::Point& corner) {
  if (picture.empty()) return;
  const plat::Rect whole =
      plat::Rect::fromXYWH(corner.x, corner.y, picture.width_, picture.height_);
  const plat::Rect area = whole.intersect(host_->displayArea());
  if (area.isEmpty()) return;
  // The format may not change between keep and restore; a picture of
  // another pixel size is not drawn.
  if (frameBuffer_->frameBufferFormat().bpp / 8 != picture.bytesPerPixel_) return;
  // Example: a picture at (0,0), 100 pixels wide with 4 bytes per pixel, and a display starting at
  // (5,3) give first = (3*100+5)*4 = 1220 bytes in.
  const uint8_t* first = picture.pixels_.get() + (int64_t(area.tl.y - whole.tl.y) * picture.width_ +
                                                  (area.tl.x - whole.tl.x)) *
                                                     picture.bytesPerPixel_;
  frameBuffer_->drawLocked(area, kResize, [&](rfb::WritablePixelBuffer& pb) {
    // Rows are read picture.width_ pixels apart, so a clipped area still steps correctly through
    // the packed copy.
    rfb::imageRect(pb, pb.getRect(), first, picture.width_);
  });
}

}  // namespace qovviewersdk

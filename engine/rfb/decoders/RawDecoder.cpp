#include "rfb/decoders/RawDecoder.h"

#include <algorithm>
#include <cstring>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"

namespace rfb {

RawDecoder::RawDecoder(DecoderContext*) {}

Decoder* RawDecoder::create(DecoderContext* context) {
  return new RawDecoder(context);
}

bool RawDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                          const PixelFormat& pf) {
  if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 24 && pf.bpp != 32)
    throw ProtocolError("unsupported bits per pixel");
  if (r.isEmpty()) return true;

  const size_t bytesPerPixel = static_cast<size_t>(pf.bpp / 8);
  const int width = r.width();
  const int height = r.height();
  if (rowsDone_ == 0 && columnsDone_ == 0 && pixelBytes_ == 0) {
    // Nothing of the rectangle drawn yet: size its chunks. A row wider
    // than a chunk makes none: its pixels are drawn as they come.
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    chunkPixels_ = static_cast<uint64_t>(std::min<size_t>(kChunkBytes / rowBytes,
                                                          static_cast<size_t>(height))) *
                   static_cast<uint64_t>(width);
    chunkLeft_ = 0;
  }

  // What came before is the reader's and is done: a rewind stops here.
  is->setCheckpoint();
  while (rowsDone_ < height) {
    if (pixelBytes_ != 0) {
      // The rest of a pixel split by the end of the window.
      const size_t need = bytesPerPixel - pixelBytes_;
      if (is->avail() == 0 && !is->check(false, need)) return false;
      const size_t n = std::min(is->avail(), need);
      memcpy(pixel_ + pixelBytes_, is->cursor(), n);
      is->advanceTo(is->cursor() + n);
      is->setCheckpoint();
      pixelBytes_ += n;
      if (pixelBytes_ == bytesPerPixel) {
        drawRun(r, pixel_, 1, bytesPerPixel, handler, nullptr);
        pixelBytes_ = 0;
        if (chunkLeft_ > 0) --chunkLeft_;
      }
      continue;
    }

    const uint64_t left =
        static_cast<uint64_t>(height - rowsDone_) * static_cast<uint64_t>(width) - columnsDone_;
    // The rest of the chunk in progress, or one pixel without chunks.
    if (chunkPixels_ > 0 && chunkLeft_ == 0) chunkLeft_ = std::min(chunkPixels_, left);
    const uint64_t target = chunkPixels_ > 0 ? chunkLeft_ : 1;
    const size_t want = static_cast<size_t>(target) * bytesPerPixel;
    // Brings in what has arrived; an incomplete chunk waits in the window.
    // The window may end short of it when it cannot hold it whole.
    if (is->avail() < want && !is->check(false, want)) return false;

    const size_t avail = is->avail();
    if (avail < bytesPerPixel) {
      // The window ends inside the next pixel: gather it from here.
      memcpy(pixel_, is->cursor(), avail);
      is->advanceTo(is->cursor() + avail);
      is->setCheckpoint();
      pixelBytes_ = avail;
      continue;
    }
    uint64_t count = std::min<uint64_t>(avail / bytesPerPixel, left);
    if (chunkPixels_ > 0) {
      // With the chunk whole, the whole chunks after it go in the same
      // call; a part of the next one waits for the rest of it.
      if (count >= target && count < left)
        count = target + (count - target) / chunkPixels_ * chunkPixels_;
      chunkLeft_ = count >= chunkLeft_ ? 0 : chunkLeft_ - count;
    }
    drawRun(r, is->cursor(), count, bytesPerPixel, handler, is);
  }
  rowsDone_ = 0;
  columnsDone_ = 0;
  chunkLeft_ = 0;
  return true;
}

void RawDecoder::drawRun(const plat::Rect& r, const uint8_t* pixels, uint64_t count,
                         size_t bytesPerPixel, RenderingHandler* handler, rdr::InStream* is) {
  const uint64_t width = static_cast<uint64_t>(r.width());
  while (count > 0) {
    // The rest of a row begun earlier (or more of it), whole rows, or the
    // start of a row.
    plat::Rect part;
    uint64_t n;
    const int y = r.tl.y + rowsDone_;
    if (columnsDone_ > 0 || count < width) {
      n = std::min<uint64_t>(count, width - static_cast<uint64_t>(columnsDone_));
      const int x = r.tl.x + columnsDone_;
      part = plat::Rect(x, y, x + static_cast<int>(n), y + 1);
    } else {
      const int rows = static_cast<int>(count / width);
      n = static_cast<uint64_t>(rows) * width;
      part = plat::Rect(r.tl.x, y, r.br.x, y + rows);
    }
    handler->imageRect(part, pixels);
    // Counted done only once drawn: a draw that throws skips nothing.
    pixels += n * bytesPerPixel;
    count -= n;
    if (is) {
      is->advanceTo(pixels);
      is->setCheckpoint();
    }
    const uint64_t column = static_cast<uint64_t>(columnsDone_) + n;
    rowsDone_ += static_cast<int>(column / width);
    columnsDone_ = static_cast<int>(column % width);
  }
}

}  // namespace rfb

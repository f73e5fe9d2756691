#include "rfb/decoders/RawDecoder.h"

#include <algorithm>
#include <cstring>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"

namespace rfb {

namespace {

// avail / bytesPerPixel without a 64-bit division per call: it runs once
// for every piece of input.
inline size_t wholePixels(size_t avail, size_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return avail;
    case 2: return avail >> 1;
    case 4: return avail >> 2;
    default: return avail / 3;
  }
}

}  // namespace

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
    inPieces_ = false;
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
        if (chunkLeft_ > 0) inPieces_ = --chunkLeft_ != 0;
      }
      continue;
    }

    const uint64_t left =
        static_cast<uint64_t>(height - rowsDone_) * static_cast<uint64_t>(width) - columnsDone_;
    // The rest of the chunk in progress; once it comes in pieces (the
    // stream hands out what a lent block or a 4.x frame holds), or without
    // chunks, one pixel: whatever arrives is drawn.
    if (chunkPixels_ > 0 && chunkLeft_ == 0) chunkLeft_ = std::min(chunkPixels_, left);
    const uint64_t target = chunkPixels_ == 0 || inPieces_ ? 1 : chunkLeft_;
    const size_t want = static_cast<size_t>(target) * bytesPerPixel;
    size_t avail = is->avail();
    if (avail < want && (target != 1 || avail == 0)) {
      // Brings in what has arrived; an incomplete chunk waits in the
      // window. The window may end short of it when it cannot hold it whole.
      if (!is->check(false, want)) return false;
      avail = is->avail();
    }
    if (avail < bytesPerPixel) {
      // The window ends inside the next pixel: gather it from here.
      memcpy(pixel_, is->cursor(), avail);
      is->advanceTo(is->cursor() + avail);
      is->setCheckpoint();
      pixelBytes_ = avail;
      continue;
    }
    uint64_t count = std::min<uint64_t>(wholePixels(avail, bytesPerPixel), left);
    if (chunkPixels_ > 0) {
      if (count < chunkLeft_) {
        chunkLeft_ -= count;
        inPieces_ = true;
      } else {
        // With the chunk whole, the whole chunks after it go in the same
        // call; a part of the next one waits for the rest of it, unless
        // the chunks come in pieces.
        uint64_t after = count - chunkLeft_;
        if (!inPieces_ && count < left) {
          after = after / chunkPixels_ * chunkPixels_;
          count = chunkLeft_ + after;
        }
        const uint64_t begun = after % chunkPixels_;
        chunkLeft_ = begun == 0 ? 0 : std::min(chunkPixels_ - begun, left - count);
        inPieces_ = chunkLeft_ != 0;
      }
    }
    drawRun(r, is->cursor(), count, bytesPerPixel, handler, is);
  }
  rowsDone_ = 0;
  columnsDone_ = 0;
  chunkLeft_ = 0;
  inPieces_ = false;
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
    if (part.height() > 1 || part.width() == r.width()) {
      rowsDone_ += part.height();
    } else if ((columnsDone_ += static_cast<int>(n)) == r.width()) {
      ++rowsDone_;
      columnsDone_ = 0;
    }
  }
}

}  // namespace rfb

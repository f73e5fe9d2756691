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

static_assert(RawDecoder::kCarryBytes >= RawDecoder::kMinRunBytes + 3,
              "a carry holds a minimum run and a split pixel");

RawDecoder::RawDecoder(DecoderContext*) {}

Decoder* RawDecoder::create(DecoderContext* context) {
  return new RawDecoder(context);
}

inline bool RawDecoder::drawingArrivals() const {
  return cheap_ && carried_ == 0 && (chunkPixels_ == 0 || inPieces_) &&
         (rowsDone_ != 0 || columnsDone_ != 0);
}

// Always inlined: as a call of its own, every piece paid for a frame.
__attribute__((always_inline)) inline bool RawDecoder::drawArrived(const plat::Rect& r,
                                                                   rdr::InStream* is,
                                                                   RenderingHandler* handler,
                                                                   uint64_t pixels,
                                                                   size_t bytesPerPixel) {
  const int width = r.width();
  const int rest = width - columnsDone_;
  const int row = r.height() - rowsDone_;
  if (rest <= 0 || row <= 0) return false;
  const int x = r.tl.x + columnsDone_;
  const int y = r.tl.y + rowsDone_;
  const uint8_t* const p = is->cursor();
  if (pixels < static_cast<uint64_t>(rest)) {
    // Inside a row (most pieces): one part, drawn as drawRun would, most
    // often inside the chunk in progress too.
    if (pixels < chunkLeft_) {
      chunkLeft_ -= pixels;
    } else {
      countTaken(pixels, static_cast<uint64_t>(row - 1) * static_cast<uint64_t>(width) +
                             static_cast<uint64_t>(rest));
    }
    handler->imageRect(plat::Rect(x, y, x + static_cast<int>(pixels), y + 1), p);
    is->advanceTo(p + pixels * bytesPerPixel);
    is->setCheckpointInline();
    columnsDone_ += static_cast<int>(pixels);
    return true;
  }
  // Across one row end into the next row, ending inside it (about a piece
  // in five): the row's rest and the next row's start, counted done
  // together once both are drawn (a draw that throws skips nothing).
  if (pixels == static_cast<uint64_t>(rest) || row < 2 ||
      pixels - static_cast<uint64_t>(rest) >= static_cast<uint64_t>(width))
    return false;
  const int next = static_cast<int>(pixels - static_cast<uint64_t>(rest));
  countTaken(pixels, static_cast<uint64_t>(row - 1) * static_cast<uint64_t>(width) +
                         static_cast<uint64_t>(rest));
  handler->imageRect(plat::Rect(x, y, r.br.x, y + 1), p);
  handler->imageRect(plat::Rect(r.tl.x, y + 1, r.tl.x + next, y + 2),
                     p + static_cast<size_t>(rest) * bytesPerPixel);
  is->advanceTo(p + pixels * bytesPerPixel);
  is->setCheckpointInline();
  ++rowsDone_;
  columnsDone_ = next;
  return true;
}

bool RawDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                          const PixelFormat& pf) {
  // A rectangle in progress whose pixels are drawn as they arrive (every
  // lent piece, drawn cheaply): kept apart from readRows so that the path
  // of each piece stays short. Anything else (a rectangle's start or end,
  // a split pixel, the end of a row reached exactly) goes on there.
  const int bpp = pf.bpp;
  if (drawingArrivals() && (bpp == 32 || bpp == 16 || bpp == 8 || bpp == 24)) {
    const size_t bytesPerPixel = static_cast<size_t>(bpp / 8);
    is->setCheckpointInline();
    do {
      size_t avail = is->avail();
      if (avail == 0) {
        if (!is->check(false, bytesPerPixel)) return false;
        avail = is->avail();
      }
      if (avail < bytesPerPixel ||
          !drawArrived(r, is, handler, wholePixels(avail, bytesPerPixel), bytesPerPixel))
        break;
      // The window used up inside the rectangle: a stream that knows
      // nothing more has arrived saves the check() that would fail.
      if (is->avail() != 0) break;
      if (!is->mayHaveMoreNow()) return false;
    } while (drawingArrivals());
  }
  return readRows(r, is, handler, pf);
}

bool RawDecoder::readRows(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                          const PixelFormat& pf) {
  if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 24 && pf.bpp != 32)
    throw ProtocolError("unsupported bits per pixel");
  if (r.isEmpty()) return true;

  const size_t bytesPerPixel = static_cast<size_t>(pf.bpp / 8);
  const int width = r.width();
  const int height = r.height();
  if (rowsDone_ == 0 && columnsDone_ == 0 && carried_ == 0) {
    // Nothing of the rectangle drawn yet: size its chunks. A row wider
    // than a chunk makes none: its pixels are drawn as they come.
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    chunkPixels_ = static_cast<uint64_t>(std::min<size_t>(kChunkBytes / rowBytes,
                                                          static_cast<size_t>(height))) *
                   static_cast<uint64_t>(width);
    chunkLeft_ = 0;
    inPieces_ = false;
    // Asked once a rectangle, not at every piece: the answer only chooses
    // how runs are gathered, never which pixels are drawn.
    cheap_ = handler->drawsCheaply();
  }

  // Runs shorter than this are carried; drawing cheaply, only split pixels.
  const bool cheap = cheap_;
  const size_t minRun = cheap ? 1 : kMinRunBytes;

  // What came before is the reader's and is done: a rewind stops here.
  is->setCheckpointInline();
  while (rowsDone_ < height) {
    const uint64_t left =
        static_cast<uint64_t>(height - rowsDone_) * static_cast<uint64_t>(width) - columnsDone_;
    if (cheap && carried_ == 0 && (chunkPixels_ == 0 || inPieces_)) {
      // Drawing cheaply, with whatever arrives drawn at once (the path of
      // every lent piece): the window's whole pixels, asking for more only
      // once it is empty. A split pixel is carried as below.
      size_t avail = is->avail();
      if (avail == 0) {
        if (!is->check(false, bytesPerPixel)) return false;
        avail = is->avail();
      }
      if (avail >= bytesPerPixel) {
        const uint64_t count = std::min<uint64_t>(wholePixels(avail, bytesPerPixel), left);
        if (!drawArrived(r, is, handler, count, bytesPerPixel)) {
          countTaken(count, left);
          drawRun(r, is->cursor(), count, bytesPerPixel, handler, is);
        }
        // The window used up inside the rectangle: a stream that knows
        // nothing more has arrived saves the check() that would fail.
        if (is->avail() == 0 && rowsDone_ < height && !is->mayHaveMoreNow()) return false;
        continue;
      }
    }
    if (carried_ != 0) {
      // More of a short run carried over from earlier windows.
      if (is->avail() == 0 && !is->check(false, 1)) return false;
      const size_t avail = is->avail();
      const size_t split = carried_ % bytesPerPixel;
      const size_t toPixel = split == 0 ? 0 : bytesPerPixel - split;
      // A long run to follow is drawn from the window: the carry only needs
      // its split pixel completed. Otherwise the window's bytes join it.
      const size_t take =
          avail >= toPixel + minRun ? toPixel : std::min(avail, carryTarget_ - carried_);
      memcpy(carry_ + carried_, is->cursor(), take);
      is->advanceTo(is->cursor() + take);
      is->setCheckpointInline();
      carried_ += take;
      if (carried_ % bytesPerPixel == 0 && (carried_ == carryTarget_ || is->avail() >= minRun)) {
        const uint64_t count = carried_ / bytesPerPixel;
        countTaken(count, left);
        drawRun(r, carry_, count, bytesPerPixel, handler, nullptr);
        carried_ = 0;
      }
      continue;
    }

    // The rest of the chunk in progress; once it comes in pieces (the
    // stream hands out what a lent block or a 4.x frame holds), or without
    // chunks, one pixel: whatever arrives is drawn, or carried when short.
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
    uint64_t count = std::min<uint64_t>(wholePixels(avail, bytesPerPixel), left);
    if (count < left && count * bytesPerPixel < minRun) {
      // A short run (the window ends inside the rectangle, and maybe inside
      // a pixel): carried, to be drawn with what comes next.
      startCarry(width, left, bytesPerPixel, minRun);
      memcpy(carry_, is->cursor(), avail);
      is->advanceTo(is->cursor() + avail);
      is->setCheckpointInline();
      carried_ = avail;
      continue;
    }
    if (chunkPixels_ > 0 && count >= chunkLeft_ && !inPieces_ && count < left) {
      // With the chunk whole, the whole chunks after it go in the same
      // call; a part of the next one waits for the rest of it, unless the
      // chunks come in pieces.
      count = chunkLeft_ + (count - chunkLeft_) / chunkPixels_ * chunkPixels_;
    }
    countTaken(count, left);
    drawRun(r, is->cursor(), count, bytesPerPixel, handler, is);
  }
  rowsDone_ = 0;
  columnsDone_ = 0;
  chunkLeft_ = 0;
  inPieces_ = false;
  return true;
}

void RawDecoder::countTaken(uint64_t count, uint64_t left) {
  if (chunkPixels_ == 0) return;
  if (chunkLeft_ == 0) chunkLeft_ = std::min(chunkPixels_, left);
  if (count < chunkLeft_) {
    chunkLeft_ -= count;
    inPieces_ = true;
    return;
  }
  const uint64_t begun = (count - chunkLeft_) % chunkPixels_;
  chunkLeft_ = begun == 0 ? 0 : std::min(chunkPixels_ - begun, left - count);
  inPieces_ = chunkLeft_ != 0;
}

void RawDecoder::startCarry(int width, uint64_t left, size_t bytesPerPixel, size_t minRun) {
  if (minRun <= bytesPerPixel) {
    // Only a split pixel is carried.
    carryTarget_ = bytesPerPixel;
    return;
  }
  // To the end of the row, or of the first row ending past the minimum
  // run, so that a carried run is drawn in as few parts as it can be.
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t minimum = (minRun + bytesPerPixel - 1) / bytesPerPixel;
  uint64_t target = w - static_cast<uint64_t>(columnsDone_);
  if (target < minimum) target += (minimum - target + w - 1) / w * w;
  target = std::min({target, static_cast<uint64_t>(kCarryBytes / bytesPerPixel), left});
  carryTarget_ = static_cast<size_t>(target) * bytesPerPixel;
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
      is->setCheckpointInline();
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

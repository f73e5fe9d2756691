#include "rfb/decoders/RawDecoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/DecoderContext.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"

namespace rfb {

RawDecoder::RawDecoder(DecoderContext* context) : context_(context) {}

Decoder* RawDecoder::create(DecoderContext* context) {
  return new RawDecoder(context);
}

bool RawDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                          const PixelFormat& pf) {
  if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 24 && pf.bpp != 32)
    throw ProtocolError("unsupported bits per pixel");
  if (r.isEmpty()) return true;

  const int bytesPerPixel = pf.bpp / 8;
  const int width = r.width();
  const int height = r.height();
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  // The buffer is cut to its ideal size anyway; only the request must fit an int.
  const int requested = static_cast<int>(std::min<int64_t>(r.area(), INT_MAX));
  int capacity = 0;
  uint8_t* const buffer =
      static_cast<uint8_t*>(context_->getImageBuf(bytesPerPixel, width, requested, &capacity));

  const int chunkRows = capacity / width;  // at least 1: the buffer holds a row
  while (rowsDone_ < height) {
    if (chunkRows_ == 0) {
      is->setCheckpoint();
      chunkRows_ = std::min(chunkRows, height - rowsDone_);
      bytesCopied_ = 0;
    }
    // From the chunk in progress, which may have begun in an earlier call.
    const size_t bytesNeeded = static_cast<size_t>(chunkRows_) * rowBytes;

    // Give the stream a chance to hold the whole chunk, so it can be drawn in
    // place. Nothing of the chunk is read yet, so a rewind costs nothing.
    // When the rest has not arrived the stream keeps what has (from the
    // checkpoint on) and the chunk waits there; it is gathered piece by
    // piece only when the stream's window cannot hold it whole.
    if (bytesCopied_ == 0 && is->avail() < bytesNeeded &&
        !is->check(false, bytesNeeded) && is->avail() < bytesNeeded)
      return false;

    const uint8_t* pixels;
    int drawRows = chunkRows_;
    if (bytesCopied_ == 0 && is->avail() >= bytesNeeded) {
      // In place, together with the further whole chunks already buffered:
      // one drawing call for all of them, split where the chunks would be.
      const uint64_t buffered = is->avail();
      while (rowsDone_ + drawRows < height) {
        const int next = std::min(chunkRows, height - rowsDone_ - drawRows);
        if (static_cast<uint64_t>(drawRows + next) * rowBytes > buffered) break;
        drawRows += next;
      }
      pixels = is->cursor();
      is->advanceTo(pixels + static_cast<size_t>(drawRows) * rowBytes);
    } else {
      while (bytesCopied_ < bytesNeeded) {
        // Back at the checkpoint after the last piece: nothing is read twice.
        if (is->avail() == 0 && !is->check(false, 1)) return false;
        const size_t n = std::min(is->avail(), bytesNeeded - bytesCopied_);
        memcpy(buffer + bytesCopied_, is->cursor(), n);
        is->advanceTo(is->cursor() + n);
        bytesCopied_ += n;
        is->setCheckpoint();
      }
      pixels = buffer;
    }

    const int top = r.tl.y + rowsDone_;
    handler->imageRect(plat::Rect(r.tl.x, top, r.br.x, top + drawRows), pixels);
    rowsDone_ += drawRows;
    is->setCheckpoint();
    chunkRows_ = 0;
    bytesCopied_ = 0;
  }
  rowsDone_ = 0;
  return true;
}

}  // namespace rfb

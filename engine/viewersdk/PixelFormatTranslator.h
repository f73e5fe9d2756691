// qovviewersdk::PixelFormatTranslator: takes decoded rectangles from the
// connection's pixel format into the application frame buffer's format and
// draws them -- into a pixel buffer the caller gives, or straight into the
// application's frame buffer through a locked rectangle.
//
// Blocks drawn into a locked rectangle or a given buffer are converted
// straight into its memory through a translating buffer; translate() and
// fills convert into a scratch buffer that grows to the largest block seen
// and is then reused. The tables survive while the input format stays the
// same.
// Pixels of the connection's format and pixels that carry their own format
// (JPEG rows, between rectangles of the connection's format) go through
// separate translating buffers, so that alternating between them rebuilds
// no table.
// When the input format already is the frame-buffer format the caller's
// pixels are drawn directly, without a copy. Formats are checked and
// tables built before the lock, so the application's rectangle stays
// locked only for the conversion, copy or fill. Nothing keeps a pointer to
// the caller's pixels after a call.
//
// Owned by its connection (the host, which must outlive it); viewer thread
// only.
#ifndef QOVVIEWERSDK_PIXELFORMATTRANSLATOR_H
#define QOVVIEWERSDK_PIXELFORMATTRANSLATOR_H

#include <cstddef>
#include <cstdint>

#include "plat/Rect.h"
#include "rfb/pixels/PixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/TransPixelBuffer.h"
#include "viewersdk/TranslatorHost.h"

namespace qovviewersdk {

class PixelFormatTranslator {
 public:
  // Translates into frameBufferFormat; follows the host's frame-buffer
  // format if it changes later.
  PixelFormatTranslator(TranslatorHost* owner, const rfb::PixelFormat& frameBufferFormat);
  ~PixelFormatTranslator();

  PixelFormatTranslator(const PixelFormatTranslator&) = delete;
  PixelFormatTranslator& operator=(const PixelFormatTranslator&) = delete;

  // Converts w x h pixels stored row after row without gaps from inPF (null:
  // the connection's format) into the frame-buffer format. Returns `pixels`
  // itself when the formats are equal, else the scratch buffer holding rows
  // of w pixels (valid until the next call), or null when there is nothing
  // to draw. Throws plat::Exception for an invalid inPF or a block too
  // large to hold.
  const void* translate(int w, int h, const void* pixels, const rfb::PixelFormat* inPF = nullptr);

  // Converts the block of r's size into r of pb (clipped to pb). The second
  // form takes pixels of their own format (JPEG rows).
  void imageRect(const plat::Rect& r, const void* pixels, rfb::WritablePixelBuffer* pb);
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* inPF,
                 rfb::WritablePixelBuffer* pb);
  // Converts the one pixel at `pixel` (connection format) and fills r of pb
  // with it.
  void fillRect(const plat::Rect& r, const void* pixel, rfb::WritablePixelBuffer* pb);

  // As imageRect and fillRect, drawn into rectangle r of the application's
  // frame buffer: check the format, lock r with `reason`, convert or fill
  // into the locked memory, unlock with the same rectangle, address and
  // reason. An empty r or a refused lock draws nothing and makes no unlock;
  // an error while drawing still unlocks before it goes on.
  void imageRectLocked(const plat::Rect& r, const void* pixels,
                       QovViewerLockRectangleReason reason);
  void imageRectLocked(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* inPF,
                       QovViewerLockRectangleReason reason);
  void fillRectLocked(const plat::Rect& r, const void* pixel, QovViewerLockRectangleReason reason);

  // Drawing without a conversion: the application's memory for r, locked
  // with `reason`, when pf is the frame buffer's format, to write r's
  // pixels into (rows *strideBytes apart); null when pf is another format,
  // r is empty or the lock is refused. Memory answered goes back through
  // unlockDirect with the same rectangle and reason.
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf, int* strideBytes,
                      QovViewerLockRectangleReason reason);
  void unlockDirect(const plat::Rect& r, uint8_t* memory, QovViewerLockRectangleReason reason);

  // The connection's colour map has new colours: the next conversion
  // rebuilds its tables even when the format is unchanged.
  void colourMapChanged();

 private:
  // Economy (channel tables for 16-bit inputs) exactly when the input's
  // byte order differs from the output's.
  class TransPixelBufferWithDynamicEconomy : public rfb::TransPixelBuffer {
   public:
    TransPixelBufferWithDynamicEconomy() : rfb::TransPixelBuffer(false) {
      setWholePixelTables(true);
    }
    bool useEconomicTables(const rfb::PixelFormat& input,
                           const rfb::PixelFormat& output) const override {
      return input.bigEndian != output.bigEndian;
    }
  };

  // The converted fill pixel as a value of the frame-buffer format; false
  // when there is nothing to draw.
  bool translatePixel(const void* pixel, uint32_t* value);
  // The translating buffer set up for inPF (null: the connection's) into
  // the frame buffer's current format, after checking inPF; null when the
  // formats are equal and the pixels are drawn as they are.
  rfb::TransPixelBuffer* prepare(const rfb::PixelFormat* inPF);

  // The formats a translating buffer was last prepared for: a block in the
  // same formats needs neither the check nor the set-up again.
  struct Prepared {
    bool known = false;
    bool identity = false;  // input and frame-buffer formats equal
    rfb::PixelFormat in;
    rfb::PixelFormat fb;
  };

  TranslatorHost* const owner_;
  TransPixelBufferWithDynamicEconomy trans_;           // the connection's format
  TransPixelBufferWithDynamicEconomy ownFormatTrans_;  // formats given per call
  Prepared transPrepared_;
  Prepared ownFormatPrepared_;
  size_t scratchCapacity_;  // bytes; only grows
  uint8_t* scratch_;        // owned; null until first needed
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_PIXELFORMATTRANSLATOR_H

// Encodes rectangle data (what follows a rectangle header) in every
// encoding the client decodes, from the server's source image, in the pixel
// format the client asked for.
//
// One RectEncoder per connection: it owns what lasts for the connection on
// the client side too, one zlib stream each for Zlib, ZRLE and JRLE's ZRLE
// segments, the kept TRLE/ZRLE palettes and the JPEG compressor. Cursor
// with alpha data continues the stream of its inner encoding, as the
// client's decoder cache shares one decoder per encoding. Used by one thread.
#ifndef RFBSERVER_RECTENCODER_H
#define RFBSERVER_RECTENCODER_H

#include <cstdint>
#include <deque>
#include <vector>

#include "rfbserver/Deflater.h"
#include "rfbserver/HextileEncoder.h"
#include "rfbserver/Image.h"
#include "rfbserver/JpegCompressor.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/TrleEncoder.h"
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

namespace encoding {
constexpr int32_t kRaw = 0;
constexpr int32_t kCopyRect = 1;
constexpr int32_t kRRE = 2;
constexpr int32_t kHextile = 5;
constexpr int32_t kZlib = 6;
constexpr int32_t kTRLE = 15;
constexpr int32_t kZRLE = 16;
constexpr int32_t kJPEG = 21;
constexpr int32_t kJRLE = 22;
constexpr int32_t kDesktopSize = -223;
constexpr int32_t kCursor = -239;
constexpr int32_t kCursorWithAlpha = -311;

// True for the encodings RectEncoder::encode takes.
bool isPixelEncoding(int32_t e);
// False when e cannot carry pixels of pf: TRLE, ZRLE and JRLE need a
// compact pixel form, which 24-bit pixels lack.
bool carries(int32_t e, const PixelFormat& pf);
}  // namespace encoding

// One JRLE segment of a strip: its width and type (0 JPEG, 1 ZRLE).
struct JrleSegment {
  int width;
  int type;
};

struct EncodeOptions {
  std::vector<HextileTile> hextileTiles;  // forced Hextile tiles, cycled
  std::vector<TrleTile> trleTiles;        // forced TRLE/ZRLE tiles, cycled
  JpegOptions jpeg;
  // Segments of every JRLE strip, left to right; what they leave of a
  // strip is one more segment of the automatic type (ZRLE for at most 16
  // colours, else JPEG). Empty: one automatic segment per strip.
  std::vector<JrleSegment> jrleSegments;
  // TRLE, ZRLE and JRLE tiles in the palette-edge mode (TrleEncoder).
  bool paletteEdges = false;
};

class RectEncoder {
 public:
  explicit RectEncoder(CompactPixelRule rule = CompactPixelRule::MaskFit);

  // On a framed stream (the 4.x dialect) Zlib and ZRLE data carry no
  // length field; JRLE's ZRLE segments always do.
  void setFramedStream(bool framed) { framed_ = framed; }

  // Threads that deflate one large Zlib, ZRLE or JRLE rectangle at once
  // (Deflater::setThreads); 1 by default.
  void setDeflateThreads(int threads);
  int deflateThreads() const { return zrle_.threads(); }

  // ZRLE rectangles encoded ahead, with more than one deflate thread:
  // startZrle() encodes r's tiles and hands them to the threads to deflate,
  // so that the next rectangle's tiles are encoded meanwhile; finishZrle()
  // appends the data of the oldest rectangle started, as encode() would
  // have. encode() takes no ZRLE rectangle while one is started.
  void startZrle(const Image& image, const Rect& r, const PixelTranslator& tr,
                 const EncodeOptions& options);
  void finishZrle(WireBuffer& out);
  size_t zrleStarted() const { return zrle_.queued(); }

  // Appends the data of r (inside image) in encoding e (Raw, RRE, Hextile,
  // Zlib, TRLE, ZRLE, JPEG or JRLE). Throws std::invalid_argument for other
  // encodings, rectangles outside the image, or forced tiles the content
  // cannot take.
  void encode(int32_t e, const Image& image, const Rect& r, const PixelTranslator& tr,
              const EncodeOptions& options, WireBuffer& out);

  // Cursor data: the image's pixels in tr's format, then the bitmask (1 where
  // alpha is at least 128), rows of whole bytes, most significant bit first.
  static void encodeCursor(const Image& cursor, const PixelTranslator& tr, WireBuffer& out);

  // Cursor-with-alpha data: S32 inner encoding, then the premultiplied
  // pixels in that encoding in the red, green, blue, alpha byte format.
  // What the palette-edge mode has sent so far, over TRLE, ZRLE and JRLE.
  PaletteEdgeCounts paletteEdgeCounts() const;

  void encodeAlphaCursor(int32_t inner, const Image& cursor, const EncodeOptions& options,
                         WireBuffer& out);

 private:
  void encodeRRE(const std::vector<uint32_t>& px, const Rect& r, const PixelFormat& pf,
                 WireBuffer& out);
  void encodeJrle(const Image& image, const Rect& r, const PixelTranslator& tr,
                  const EncodeOptions& options, WireBuffer& out);
  void appendCompressed(Deflater& deflater, const WireBuffer& plain, bool lengthField,
                        WireBuffer& out);
  // r's ZRLE tiles, before deflate, appended to tiles.
  void zrleTiles(const Image& image, const Rect& r, const PixelTranslator& tr,
                 const EncodeOptions& options, WireBuffer& tiles);
  // r's pixel values in tr's format, in a buffer kept for the next call.
  const std::vector<uint32_t>& pixelsOf(const Image& image, const Rect& r,
                                        const PixelTranslator& tr);

  const CompactPixelRule rule_;
  bool framed_ = false;
  // The tiles of the ZRLE rectangles started, oldest first, and buffers
  // for more. Before the deflaters, which read them until they go.
  std::deque<WireBuffer> startedTiles_;
  std::vector<WireBuffer> spareTiles_;
  Deflater zlib_;
  Deflater zrle_;
  Deflater jrle_;
  TrleEncoder trle_{16};
  TrleEncoder zrleTiles_{64};
  TrleEncoder jrleTiles_{64};
  JpegCompressor jpeg_;
  // Kept from rectangle to rectangle so that encoding allocates little.
  std::vector<uint32_t> pixels_;
  WireBuffer plain_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_RECTENCODER_H

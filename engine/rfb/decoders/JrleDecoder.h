// rfb::JrleDecoder: decodes JRLE rectangles, cut into strips of 16 rows
// (the last one shorter) and each strip into segments from left to right,
// each a JPEG image of its size or ZRLE tiles behind a length field (also on
// 4.x framed streams). The segments go to a JPEG decoder and a ZRLE decoder
// of its own, so its zlib stream is separate from that of ZRLE rectangles
// and, like the JPEG decompressor, lasts for the connection.
//
// Resumable segment by segment: a segment header is read once (the stream's
// checkpoint follows it), and a segment that runs short continues in its
// decoder on the next call. Malformed data (an unknown segment type, a
// segment wider than what is left of its strip, a pixel size without a
// ZRLE form) is an rfb::ProtocolError.
//
// The context is not owned and must outlive the decoder. Viewer thread only.
#ifndef RFB_JRLEDECODER_H
#define RFB_JRLEDECODER_H

#include "plat/Rect.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/JpegDecoder.h"
#include "rfb/decoders/ZRLEDecoder.h"

namespace rfb {

class DecoderContext;

class JrleDecoder : public Decoder {
 public:
  static constexpr int kStripHeight = 16;

  explicit JrleDecoder(DecoderContext* context);

  // False, or rdr::BlockException, when more input is needed. After any
  // other exception the next call starts a new rectangle.
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  // The factory registered for encoding 22.
  static Decoder* create(DecoderContext* context);

 private:
  bool readSegments(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                    const PixelFormat& pf);

  JpegDecoder jpeg_;
  ZRLEDecoder zrle_;
  Decoder* current_;    // the segment in progress; null between segments
  bool started_;        // a rectangle is part-way through
  plat::Rect segment_;  // left edge of the next or current segment; the strip's rows
  int segmentWidth_;
};

}  // namespace rfb

#endif  // RFB_JRLEDECODER_H

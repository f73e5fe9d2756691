// rfb::ZlibDecoder: the Zlib encoding (6): the Raw form of the rectangle
// compressed with zlib. The compressed data of all Zlib rectangles of a
// connection is one continuous zlib stream, so the decoder keeps one
// inflater for its whole life and its dictionary runs on from rectangle to
// rectangle.
//
// On a plain stream (the 3.x dialect) each rectangle's data is a big-endian
// U32 length and that many compressed bytes; on a framed stream (the 4.x
// dialect) there is no length and the data runs to the end of the
// rectangle's message. Inflated bytes beyond the rectangle's pixels, and
// compressed bytes left after them, are read and dropped.
//
// Keeps its context (not owned), which must outlive it. Viewer thread only.
#ifndef RFB_ZLIBDECODER_H
#define RFB_ZLIBDECODER_H

#include "rdr/ZlibInStream.h"
#include "rfb/decoders/RawDecoder.h"

namespace rfb {

class DecoderContext;

class ZlibDecoder : public RawDecoder {
 public:
  explicit ZlibDecoder(DecoderContext* context);

  // As RawDecoder::readRect, for Zlib data. Corrupt data, or pixels that
  // need more compressed bytes than the length allows, throw the zlib
  // stream's plat::Exception.
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  static Decoder* create(DecoderContext* context);

 private:
  enum State { kStart, kPixels, kDraining };

  rdr::ZlibInStream zis_;
  State state_ = kStart;
};

}  // namespace rfb

#endif  // RFB_ZLIBDECODER_H

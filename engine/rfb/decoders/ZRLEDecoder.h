// rfb::ZRLEDecoder: decodes ZRLE rectangles, 64x64 tiles of the TRLE form
// inside one zlib stream that lasts for the connection (or, inside a JRLE
// decoder, for that decoder's ZRLE segments), so the zlib dictionary and the
// kept palette run on from rectangle to rectangle.
//
// Each rectangle's compressed data follows a big-endian U32 length, except
// on a framed (4.x) stream without lengthAlways, where it runs to the end of
// the rectangle's message. Compressed bytes left after the last tile are
// inflated and dropped. Resumable: the length is read once, tiles restart
// from their sub-encoding byte inside the inflated data, and the discard
// resumes where it stopped.
//
// The context is not owned and must outlive the decoder. Viewer thread only.
#ifndef RFB_ZRLEDECODER_H
#define RFB_ZRLEDECODER_H

#include "rdr/ZlibInStream.h"
#include "rfb/decoders/TRLEDecoder.h"

namespace rfb {

class DecoderContext;

class ZRLEDecoder : public TRLEDecoder {
 public:
  // Inflated output kept from a tile's start: the largest tile (plain runs
  // of one 4-byte pixel each, 1 + 4096 x 5 = 20481 bytes) must fit.
  static constexpr size_t kInflateBufSize = 32768;

  // lengthAlways: read the length field on framed streams too (JRLE).
  ZRLEDecoder(DecoderContext* context, bool lengthAlways, int tileSize);

  // As TRLEDecoder::readRect; may also let rdr::BlockException out while
  // reading the length or discarding. Corrupt or short zlib data throws
  // rfb::ProtocolError.
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

 private:
  enum State { kStart, kTiles, kDiscard };

  rdr::ZlibInStream zis_;
  State state_;
  const bool lengthAlways_;
};

}  // namespace rfb

#endif  // RFB_ZRLEDECODER_H

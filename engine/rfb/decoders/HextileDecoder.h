// rfb::HextileDecoder: the Hextile encoding (5): the rectangle cut into
// 16x16 tiles (short at its right and bottom edges), each sent raw or as a
// background with solid subrectangles, in the server's pixel format (8, 16
// or 32 bits). The background and foreground colours carry over from tile
// to tile within a rectangle and start at 0 in each rectangle.
//
// A tile of one colour is drawn with fillRect; a raw tile that lies whole in
// the stream's buffer is drawn from there; any other tile is assembled in
// the reader's shared image buffer and drawn with one imageRect. The unit of
// restart is the tile: the stream's checkpoint is set after each tile drawn,
// and a call that runs out of input decodes the interrupted tile again. A
// tile is only decoded once all its bytes are there, which is found without
// waiting, so running out of input costs no exception in the common case.
//
// Keeps its context (not owned), which must outlive it. Viewer thread only.
#ifndef RFB_HEXTILEDECODER_H
#define RFB_HEXTILEDECODER_H

#include <cstdint>

#include "rfb/decoders/Decoder.h"

namespace rfb {

class DecoderContext;

class HextileDecoder : public Decoder {
 public:
  explicit HextileDecoder(DecoderContext* context);

  // Draws r from is in the server format pf. True when the rectangle is
  // done; false, or rdr::BlockException, when input is missing: the next
  // call resumes at the interrupted tile. Throws rfb::ProtocolError "bad
  // hextile data" for a subrectangle reaching outside its tile, and
  // "unsupported bits per pixel" for pixels other than 8, 16 or 32 bits.
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  static Decoder* create(DecoderContext* context);

 private:
  template <int N>
  bool decode(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler);

  DecoderContext* const context_;
  // An explicit flag: the tile position alone cannot tell a rectangle just
  // begun from one not yet started.
  bool inRect_ = false;
  int tileX_ = 0;  // top-left corner of the next tile to decode
  int tileY_ = 0;
  uint32_t background_ = 0;  // as left by the last tile drawn
  uint32_t foreground_ = 0;
};

}  // namespace rfb

#endif  // RFB_HEXTILEDECODER_H

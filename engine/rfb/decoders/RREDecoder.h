// rfb::RREDecoder: the RRE encoding (2): a background colour for the whole
// rectangle and a list of solid subrectangles drawn over it, in the
// server's pixel format (8, 16 or 32 bits).
//
// Draws with one fillRect for the background and one per subrectangle and
// keeps no pixels. The unit of restart is the header, then each
// subrectangle: the stream's checkpoint is set after each one drawn, so a
// call that runs out of input reads the interrupted one again next time.
//
// The context is not used. Viewer thread only.
#ifndef RFB_RREDECODER_H
#define RFB_RREDECODER_H

#include <cstdint>

#include "rfb/decoders/Decoder.h"

namespace rfb {

class DecoderContext;

class RREDecoder : public Decoder {
 public:
  RREDecoder() = default;

  // Draws r from is in the server format pf. True when the rectangle is
  // done; false, or rdr::BlockException, when input is missing: the next
  // call resumes at the interrupted subrectangle. Throws rfb::ProtocolError
  // for a subrectangle reaching outside r, and "unsupported bits per pixel"
  // for pixels other than 8, 16 or 32 bits. The count is only a loop bound:
  // nothing is allocated for it.
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  static Decoder* create(DecoderContext* context);

 private:
  template <int N>
  bool decode(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler);

  // Subrectangles of the current rectangle still to read; 0 between
  // rectangles. The wire count is unsigned 32-bit.
  uint32_t left_ = 0;
};

}  // namespace rfb

#endif  // RFB_RREDECODER_H

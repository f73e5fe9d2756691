// rfb::Decoder: reads one rectangle's data in one encoding and draws it
// through a RenderingHandler. One decoder per encoding and connection,
// created on first use through the process-wide DecoderRegistry and kept
// by the reader until the connection ends, so zlib streams, palettes and
// library state last for the whole connection. Viewer thread only.
//
// Resumable: readRect answers false (or lets rdr::BlockException out) when
// the data has not all arrived; the reader calls again with the same
// arguments once more input is there. Between calls the decoder keeps its
// progress in its members, setting the stream's checkpoint after each unit
// it has completed and drawn; it resets its progress when a rectangle ends.
#ifndef RFB_DECODER_H
#define RFB_DECODER_H

#include "plat/Rect.h"

namespace rdr {
class InStream;
}

namespace rfb {

class PixelFormat;
class RenderingHandler;

class Decoder {
 public:
  virtual ~Decoder() {}

  // Decodes the rectangle r (already checked against the frame, possibly
  // empty) from is in the pixel format pf, drawing through handler. True
  // when the rectangle is complete; false when more input is needed.
  // Malformed data throws rfb::ProtocolError (or the stream's exceptions).
  virtual bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                        const PixelFormat& pf) = 0;
};

}  // namespace rfb

#endif  // RFB_DECODER_H

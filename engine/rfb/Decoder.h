// rfb::Decoder: reads one rectangle's data in one encoding and draws it
// through a RenderingHandler. One decoder per encoding and connection,
// created on first use through the process-wide registry and kept by the
// reader until the connection ends, so zlib streams, palettes and library
// state last for the whole connection. Viewer thread only.
//
// Resumable: readRect answers false (or lets rdr::BlockException out) when
// the data has not all arrived; the reader calls again with the same
// arguments once more input is there. Between calls the decoder keeps its
// progress in its members, setting the stream's checkpoint after each unit
// it has completed and drawn; it resets its progress when a rectangle ends.
#ifndef RFB_DECODER_H
#define RFB_DECODER_H

#include <map>
#include <vector>

#include "plat/Rect.h"

namespace rdr {
class InStream;
}

namespace rfb {

class CMsgReader;
class PixelFormat;
class RenderingHandler;

class Decoder {
 public:
  typedef Decoder* (*Factory)(CMsgReader* reader);
  typedef std::map<int, Factory> Registry;

  virtual ~Decoder() {}

  // Decodes the rectangle r (already checked against the frame, possibly
  // empty) from is in the pixel format pf, drawing through handler. True
  // when the rectangle is complete; false when more input is needed.
  // Malformed data throws rfb::ProtocolError (or the stream's exceptions).
  virtual bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                        const PixelFormat& pf) = 0;

  // A new decoder for the encoding (owned by the caller), or null when none
  // is registered (CopyRect and the pseudo-encodings have none).
  static Decoder* createDecoder(int encoding, CMsgReader* reader);

  // Sets (or replaces) the factory of an encoding; a null factory removes it.
  // Only start-up code and tests call it, before any connection exists.
  static void registerDecoder(int encoding, Factory factory);

  // Replaces the whole registry and returns the previous one, so that tests
  // can offer a known set of encodings and restore the real one afterwards.
  // Only while no connection exists.
  static Registry replaceRegistry(Registry registry);

  // Appends the encodings offered to the server, in preference order:
  // preferred (when registered), CopyRect (when copyRect), the registered
  // encodings equivalent to preferred, then every other registered one.
  static void listEncodings(int preferred, bool copyRect, std::vector<int>& out);
};

}  // namespace rfb

#endif  // RFB_DECODER_H

// rfb::RawDecoder: the Raw encoding (0): every pixel of the rectangle sent
// as it is, rows top to bottom, in the server's pixel format (8, 16, 24 or
// 32 bits). rfb::ZlibDecoder reuses it to read its inflated pixels.
//
// Works in chunks of whole rows sized to the reader's shared image buffer
// (16384 bytes, or one row when a row is wider). A chunk that lies whole in
// the input stream's buffer is drawn from there without a copy, in one
// drawing call with the whole chunks after it that are buffered too. One
// that arrives in pieces waits in the stream's buffer (kept from the
// checkpoint on) until it is whole; only where the stream's window cannot
// hold it whole (a wide row, the end of a 4.x frame) is it gathered in the
// image buffer, the stream's checkpoint set after each piece, so a call
// that runs out of input resumes with the missing bytes only. Every chunk
// is drawn once.
//
// Keeps its context (not owned), which must outlive it. Viewer thread only.
#ifndef RFB_RAWDECODER_H
#define RFB_RAWDECODER_H

#include <cstddef>

#include "rfb/decoders/Decoder.h"

namespace rfb {

class DecoderContext;

class RawDecoder : public Decoder {
 public:
  explicit RawDecoder(DecoderContext* context);

  // Draws r from is with imageRect in the server format pf. True when the
  // rectangle is done (an empty one reads nothing); false, or
  // rdr::BlockException from the stream, when input is missing: the next
  // call continues where this one stopped. Pixels other than 8, 16, 24 or
  // 32 bits throw rfb::ProtocolError "unsupported bits per pixel".
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  static Decoder* create(DecoderContext* context);

 private:
  DecoderContext* const context_;
  int rowsDone_ = 0;        // rows of the current rectangle drawn
  int chunkRows_ = 0;       // rows of the chunk in progress; 0 between chunks
  size_t bytesCopied_ = 0;  // bytes of that chunk gathered in the image buffer
};

}  // namespace rfb

#endif  // RFB_RAWDECODER_H

// Running one decoder over a byte sequence and looking at what it drew.
//
// FrameRenderer is a RenderingHandler that draws into a plain frame of
// width x height pixels in one pixel format, failing the test (and throwing)
// on any drawing outside the frame, so a decoder that strays is caught even
// without the sanitizers. Rows drawn with their own format are converted
// through the colour formulas.
//
// decodeWith(...) makes a fresh reader, decoder and frame, feeds the bytes in
// the arrivals of one plan and decodes the given rectangles in order, as the
// reader would (the checkpoint is set after each completed rectangle). With
// support::everySplit it checks that a decoder draws the same pixels whatever
// the split:
//
//   support::DecodeJob job{rfb::encodingHextile, pf, 16, 16, {rect}, bytes};
//   support::expectSameForEverySplit(support::everySplit(bytes.size()),
//       [&](const support::Plan& p) { return support::decodeWith(job, p).pixels; });
#ifndef SUPPORT_RFB_DECODERHARNESS_H
#define SUPPORT_RFB_DECODERHARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "plat/Rect.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/protocol/CMsgHandler.h"
#include "rfb/protocol/CMsgReader.h"
#include "support/rdr/Splits.h"

namespace support {

class FrameRenderer : public rfb::RenderingHandler {
 public:
  FrameRenderer(const rfb::PixelFormat& pf, int width, int height);

  void fillRect(const plat::Rect& r, uint32_t pixel) override;
  void imageRect(const plat::Rect& r, const void* pixels) override;
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override;
  void copyRect(const plat::Rect& r, int srcX, int srcY) override;

  // Pixel value at (x, y), little-endian, of the frame's pixel size.
  uint32_t pixel(int x, int y) const;
  void setPixel(int x, int y, uint32_t value);
  const Bytes& bytes() const { return frame_; }
  // One line per drawing call: "fill 0,0 4x4 #12", "image 0,0 16x16", ...
  const std::vector<std::string>& calls() const { return calls_; }

  const rfb::PixelFormat pf;
  const int width;
  const int height;

 private:
  void check(const plat::Rect& r, const char* what);
  int bytesPerPixel_;
  Bytes frame_;
  std::vector<std::string> calls_;
};

// A handler for readers built in tests; draws nothing, keeps what it is told.
class NullMsgHandler : public rfb::CMsgHandler {
 public:
  rfb::MsgWriter* getWriter() override { return nullptr; }
};

// A reader that reads no messages: it only owns decoders and their buffer,
// for driving a decoder directly.
class DecoderOnlyReader : public rfb::CMsgReader {
 public:
  explicit DecoderOnlyReader(rdr::InStream* is) : rfb::CMsgReader(&handler_, is) {}
  bool readServerInit() override { return false; }
  bool readMsg() override { return false; }

 private:
  NullMsgHandler handler_;
};

struct DecodeJob {
  int encoding;
  rfb::PixelFormat pf;      // the data's format and the frame's
  int frameWidth;
  int frameHeight;
  std::vector<plat::Rect> rects;  // decoded in order, one decoder throughout
  Bytes data;                     // all rectangles' data, back to back
  Bytes initialFrame = {};        // frame contents before decoding (empty: zeros)
};

struct DecodeResult {
  bool complete = false;          // every rectangle finished
  Bytes pixels;                   // the frame afterwards
  std::vector<std::string> calls; // drawing calls, in order
  bool operator==(const DecodeResult& o) const {
    return complete == o.complete && pixels == o.pixels;
  }
};
void PrintTo(const DecodeResult& r, std::ostream* os);

// Decodes job.rects from job.data arriving as `plan` says. Exceptions from
// the decoder (other than rdr::BlockException) pass through.
DecodeResult decodeWith(const DecodeJob& job, const Plan& plan);

// As decodeWith through a stream that lends its blocks in place, each
// arrival coming as blocks of at most `block` bytes (0: one block).
DecodeResult decodeLent(const DecodeJob& job, const Plan& plan, size_t block = 0);

// The whole input at once.
DecodeResult decodeWhole(const DecodeJob& job);

// Expects the same pixels for the whole input, every split in two and one
// byte at a time (or, above maxExhaustive bytes, random splits).
void expectSameForEverySplit(const DecodeJob& job, size_t maxExhaustive = 4096);

// Appends a big-endian integer of `bytes` bytes, and a pixel in the
// little-endian wire order of a pixel of `bytesPerPixel` bytes.
void putBE(Bytes& out, uint64_t value, int bytes);
void putPixel(Bytes& out, uint32_t value, int bytesPerPixel);

// zlib-compresses `plain` as one piece of a continuing stream: call with the
// same z_stream-owning Deflater for data that continues one stream.
class Deflater {
 public:
  explicit Deflater(int level = 6);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Compressed bytes of `plain`, ending with a sync flush.
  Bytes compress(const Bytes& plain);

 private:
  void* stream_;
};

}  // namespace support

#endif  // SUPPORT_RFB_DECODERHARNESS_H

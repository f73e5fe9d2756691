/*
 * Runs one encoding's decoder over rectangles the fuzzer chooses. The header bytes pick the
 * dialect, the pixel format, the frame size and one to four rectangles. The remaining bytes go to
 * Arrivals, and DecoderHost supplies the decoder for the encoding. arrivals.run drives the
 * decoding lambda. The variables next and decoded live outside the lambda, so their values carry
 * over between its calls. writeDecoderHeader writes the same header fields for seed inputs.
 */
#include "common/DecoderTarget.h"

#include <vector>

#include "common/Arrivals.h"
#include "common/ConnectionFormats.h"
#include "common/DrawingHandler.h"
#include "common/FuzzCheck.h"
#include "common/QuietLogger.h"
#include "rdr/InStreamV4.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/protocol/CMsgReader.h"

namespace fuzz {

namespace {

// The connection's reader as far as decoders see it: the owner of the
// decoders and of their shared image buffer. It reads no messages itself.
class DecoderHost : public rfb::CMsgReader {
 public:
  DecoderHost(rfb::CMsgHandler* handler, rdr::InStream* is) : rfb::CMsgReader(handler, is) {}
  // Neither read is ever made; the host only owns the decoders.
  bool readServerInit() override { return false; }
  bool readMsg() override { return false; }
};

}  // namespace

int decoderTarget(int encoding, const uint8_t* data, size_t size) {
  QuietLogger::install();
  FuzzInput input(data, size);
  Arrivals arrivals(input);
  const uint8_t choices = input.u8();
  const bool v4 = (choices & 1) != 0;
  // Bits 1-6 give 0..63, which connectionFormat takes modulo its six formats.
  const rfb::PixelFormat& pf = connectionFormat((choices >> 1) & 63);
  const bool cheap = (choices & 128) != 0;
  const int width = 1 + input.u8();
  const int height = 1 + input.u8();
  const int count = 1 + input.u8() % 4;
  std::vector<plat::Rect> rects;
  for (int i = 0; i < count; ++i) {
    const int x = input.u8() % width;
    const int y = input.u8() % height;
    // w is at most what is left of the row. With width 10 and x 7, w is 0..3, so every rectangle
    // fits, and it may be empty.
    const int w = input.u8() % (width - x + 1);
    const int h = input.u8() % (height - y + 1);
    rects.push_back(plat::Rect::fromXYWH(x, y, w, h));
  }
  arrivals.add(input.rest());
  // Closed here, so no data beyond the input's rest can arrive.
  arrivals.close();

  DrawingHandler handler(cheap);
  // Version 4.1 selects the 4.x dialect, 3.8 the other one.
  handler.cp.setVersion(v4 ? 4 : 3, v4 ? 1 : 8);
  handler.setDesktopSize(width, height);
  handler.setPixelFormat(pf);
  rdr::InStreamV4 framed(&arrivals.stream());
  rdr::InStream* const is = v4 ? static_cast<rdr::InStream*>(&framed) : &arrivals.stream();
  DecoderHost host(&handler, is);
  rfb::Decoder* const decoder = host.getDecoder(encoding);
  FUZZ_CHECK(decoder != nullptr);

  // As the reader runs a rectangle: (4.x) start its message, decode, then
  // skip what the decoder left of the message and leave it.
  size_t next = 0;
  bool decoded = false;
  // Malformed data ends in plat::Exception, which is caught and ends this input quietly. Aborts
  // from FUZZ_CHECK are not caught.
  try {
    arrivals.run([&] {
      while (next < rects.size()) {
        if (v4) framed.startMsg();
        // If a decode succeeded but the framing after it ran dry, the next call skips straight to
        // the framing instead of decoding again.
        if (!decoded) {
          // False ends this call with the rectangle still pending and next unchanged.
          if (!decoder->readRect(rects[next], is, &handler, pf)) return false;
          // Commits the decoded bytes, so the stream does not go back before them.
          is->setCheckpoint();
          decoded = true;
        }
        if (v4) {
          framed.skipMsg();
          framed.endMsg();
        }
        decoded = false;
        ++next;
      }
      return true;
    });
  } catch (plat::Exception&) {
  }
  return 0;
}

void writeDecoderHeader(InputBuilder& out, uint8_t plan, bool v4, int format, int width, int height,
                        const DecoderSeedRect* rects, int count) {
  // Written first, as decoderTarget's Arrivals reads the plan before the choices byte.
  Arrivals::writePlan(out, plan, 7);
  // The format goes in bits 1-6 and the dialect in bit 0; bit 7, the cheap handler, is left clear.
  out.u8(static_cast<uint32_t>((format << 1) | (v4 ? 1 : 0)));
  // Sizes and count are written minus one, undoing the 1 + u8 in decoderTarget.
  out.u8(static_cast<uint32_t>(width - 1)).u8(static_cast<uint32_t>(height - 1));
  out.u8(static_cast<uint32_t>(count - 1));
  for (int i = 0; i < count; ++i) out.u8(rects[i].x).u8(rects[i].y).u8(rects[i].w).u8(rects[i].h);
}

}  // namespace fuzz

/*
 * Turns fuzzer input into a server stream for one rectangle encoding and feeds it to the real
 * reader. rectMessageTarget decodes the header bytes, builds ServerInit and a framebuffer update
 * around the fuzzer's rectangle data with the ServerMessages helpers, queues that and the rest of
 * the input on Arrivals, then runs runReader with a DrawingHandler set to the chosen version.
 * writeRectMessageHeader writes the same fields in the same order, each stored minus one where the
 * target adds one, so a seed decodes back to the values it was given.
 */
#include "common/RectMessageTarget.h"

#include <vector>

#include "common/Arrivals.h"
#include "common/ConnectionFormats.h"
#include "common/DrawingHandler.h"
#include "common/QuietLogger.h"
#include "common/ReaderRun.h"
#include "common/ServerMessages.h"
#include "rdr/MemOutStream.h"
#include "rfb/EncodingNames.h"

namespace fuzz {

namespace {

// The data size of a rectangle of `encoding`, or -1 when it has none fixed.
int64_t dataSize(int encoding, int w, int h, const rfb::PixelFormat& pf) {
  if (encoding == rfb::encodingCopyRect) return 4;
  if (encoding == rfb::pseudoEncodingCursor)
    return int64_t(w) * h * (pf.bpp / 8) + int64_t((w + 7) / 8) * h;
  return -1;
}

Bytes bytesOf(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

}  // namespace

int rectMessageTarget(int encoding, const uint8_t* data, size_t size) {
  QuietLogger::install();
  FuzzInput input(data, size);
  Arrivals arrivals(input);
  const uint8_t choices = input.u8();
  const bool v4 = (choices & 1) != 0;
  const rfb::PixelFormat& pf = connectionFormat(choices >> 1);
  const int width = 1 + input.u8();
  const int height = 1 + input.u8();
  const int count = 1 + input.u8() % 4;
  const size_t maxFrame = 1 + input.u8();
  struct Header {
    int x, y, w, h;
  };
  std::vector<Header> headers;
  for (int i = 0; i < count; ++i) {
    Header r;
    r.x = input.u8(), r.y = input.u8(), r.w = input.u8(), r.h = input.u8();
    headers.push_back(r);
  }

  Bytes wire = serverInit(v4, width, height, pf);
  // Called with a 0x0 rectangle only to learn whether the encoding has a fixed size; the cursor
  // then yields 0, which still counts as fixed.
  const bool fixed = dataSize(encoding, 0, 0, pf) >= 0;
  // Without a fixed size only the first header is written, since its data runs on to the end of
  // the input.
  const int rects = fixed ? count : 1;
  if (v4) {
    appendFrames(wire, {0, 4}, maxFrame);  // FramebufferUpdateStart
  } else {
    const Bytes update = {0, 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    wire.insert(wire.end(), update.begin(), update.end());
  }
  for (int i = 0; i < rects; ++i) {
    const Header& r = headers[static_cast<size_t>(i)];
    rdr::MemOutStream message;
    // In 4.x the encoding goes in the low 15 bits with the top bit set, so encoding 1 gives
    // 0x8001.
    if (v4) message.writeU16(0x8000 | (static_cast<uint32_t>(encoding) & 0x7FFF));
    message.writeU16(static_cast<uint16_t>(r.x));
    message.writeU16(static_cast<uint16_t>(r.y));
    message.writeU16(static_cast<uint16_t>(r.w));
    message.writeU16(static_cast<uint16_t>(r.h));
    if (!v4) message.writeS32(encoding);
    if (fixed) {
      const Bytes body = input.bytes(static_cast<size_t>(dataSize(encoding, r.w, r.h, pf)));
      message.writeBytes(body.data(), body.size());
    }
    if (v4)
      appendFrames(wire, bytesOf(message), maxFrame, fixed);
    else
      wire.insert(wire.end(), message.data(), message.data() + message.length());
  }
  if (v4 && fixed) appendFrames(wire, {0, 5}, maxFrame);  // FramebufferUpdateEnd
  arrivals.add(wire);
  arrivals.add(input.rest());
  arrivals.close();

  DrawingHandler handler;
  handler.cp.setVersion(v4 ? 4 : 3, v4 ? 1 : 8);
  runReader(handler, arrivals);
  return 0;
}

void writeRectMessageHeader(InputBuilder& out, uint8_t plan, bool v4, int format, int width,
                            int height, int maxFrame, const RectSeedHeader* rects, int count) {
  Arrivals::writePlan(out, plan, 3);
  out.u8(static_cast<uint32_t>((format << 1) | (v4 ? 1 : 0)));
  out.u8(static_cast<uint32_t>(width - 1)).u8(static_cast<uint32_t>(height - 1));
  out.u8(static_cast<uint32_t>(count - 1)).u8(static_cast<uint32_t>(maxFrame - 1));
  for (int i = 0; i < count; ++i) out.u8(rects[i].x).u8(rects[i].y).u8(rects[i].w).u8(rects[i].h);
}

}  // namespace fuzz

// Decoding rectangles that arrive as 4.x framed messages, one message per
// rectangle, as the 4.x reader hands them to a decoder.
#ifndef TESTS_ENGINE_RFB_FRAMEDDECODE_H
#define TESTS_ENGINE_RFB_FRAMEDDECODE_H

#include <algorithm>

#include "rdr/InStreamV4.h"
#include "rfb/decoders/Decoder.h"
#include "support/rfb/DecoderHarness.h"

namespace support {

// One message: the payload in frames of at most frameSize bytes, the last
// one marked (an empty payload is one empty, marked frame).
inline Bytes framedMessage(const Bytes& payload, size_t frameSize) {
  Bytes out;
  size_t at = 0;
  do {
    const size_t n = std::min(frameSize, payload.size() - at);
    const bool last = at + n == payload.size();
    putBE(out, n | (last ? rdr::InStreamV4::kEndOfMsgBit : 0), 2);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
               payload.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < payload.size());
  return out;
}

// As decodeWith, with job.data holding one framed message per rectangle;
// each message must end exactly where its rectangle's data does, and the
// input must end with the last message.
template <typename Stream>
DecodeResult decodeFramedThrough(Stream& in, const DecodeJob& job, const Plan& plan) {
  rdr::InStreamV4 framed(&in);
  DecoderOnlyReader reader(&framed);
  FrameRenderer frame(job.pf, job.frameWidth, job.frameHeight);
  rfb::Decoder* decoder = reader.getDecoder(job.encoding);
  size_t next = 0;
  DecodeResult result;
  result.complete = feedInChunks(in, job.data, plan, [&](rdr::InStream&) {
    for (; next < job.rects.size(); ++next) {
      framed.startMsg();
      if (!decoder->readRect(job.rects[next], &framed, &frame, job.pf)) return false;
      framed.endMsg();
    }
    return true;
  });
  EXPECT_EQ(0u, in.avail() + in.pending()) << "input left over";
  result.pixels = frame.bytes();
  result.calls = frame.calls();
  return result;
}

inline DecodeResult decodeFramed(const DecodeJob& job, const Plan& plan) {
  ScriptedInStream in;
  return decodeFramedThrough(in, job, plan);
}

// The same through a stream lending blocks of at most `block` bytes.
inline DecodeResult decodeFramedLent(const DecodeJob& job, const Plan& plan, size_t block) {
  LentBlocksInStream in;
  in.splitArrivals(block);
  return decodeFramedThrough(in, job, plan);
}

}  // namespace support

#endif  // TESTS_ENGINE_RFB_FRAMEDDECODE_H

// The frame format of the 4.x dialect: every message is one or more frames,
// each a big-endian U16 header (bit 15 set on the last frame of the
// message, bits 14..0 the payload length) followed by the payload. A
// message's bytes are its frames' payloads in order.
//
// Framing turns whole messages into framed bytes, in the regular shape
// (frames of at most 32766 bytes) or a chosen one: extra frame boundaries,
// empty frames, and deliberately broken headers for the client's error
// tests. FramedReader reads the client's framed messages back. Both are
// plain values used by one thread.
#ifndef RFBSERVER_FRAMING_H
#define RFBSERVER_FRAMING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfbserver/Transport.h"
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

namespace framing {
constexpr uint32_t kLastFrame = 0x8000;
constexpr size_t kMaxFrame = 0x7FFF;    // what a header can say
constexpr size_t kWriterFrame = 32766;  // what a writer puts in one frame
}  // namespace framing

struct FrameShape {
  size_t maxFrame = framing::kWriterFrame;  // 1..32767
  // Extra frame boundaries at these offsets into the message, as a flush
  // inside the message makes them.
  std::vector<size_t> breaks;
  // A zero-length frame without bit 15 before every frame (a reader skips them).
  bool emptyFrames = false;
  // The message ends with a separate zero-length frame with bit 15 set.
  bool emptyLastFrame = false;
  // Broken headers: added to the length the last frame declares (its
  // payload is not changed), and the last frame sent without bit 15.
  int lastLengthDelta = 0;
  bool omitEndBit = false;
};

class Framing {
 public:
  // The 2 header bytes; length is cut to 15 bits.
  static void appendHeader(WireBuffer& out, size_t length, bool last);
  // Appends message (n bytes, possibly none: an empty message is the single
  // header 0x80 0x00) as frames of the given shape.
  static void append(WireBuffer& out, const uint8_t* message, size_t n,
                     const FrameShape& shape = FrameShape());
  static std::vector<uint8_t> frame(const std::vector<uint8_t>& message,
                                    const FrameShape& shape = FrameShape());
};

class FramedReader {
 public:
  // A message longer than this is refused before it is gathered.
  explicit FramedReader(size_t maxMessage = 32u << 20) : maxMessage_(maxMessage) {}

  // Reads one whole message (blocking). Returns false when the stream ends
  // before a frame header; throws ConnectionClosed when it ends inside a
  // message and std::length_error when the message grows too long.
  // frameSizes, when given, receives the payload size of every frame.
  bool read(ByteSource& in, std::vector<uint8_t>* message,
            std::vector<size_t>* frameSizes = nullptr) const;

 private:
  const size_t maxMessage_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_FRAMING_H

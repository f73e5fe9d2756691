/*
 * Writes server messages with the engine's MemOutStream and PixelFormat writers; serverInit wraps
 * its 4.x form in frames through appendFrames, which splits any payload into length-prefixed 4.x
 * frames.
 */
#include "common/ServerMessages.h"

#include <algorithm>

#include "rdr/MemOutStream.h"

namespace fuzz {

namespace {

Bytes bytesOf(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

}  // namespace

Bytes serverInit(bool v4, int width, int height, const rfb::PixelFormat& pf) {
  static const char kName[] = "fuzz";
  rdr::MemOutStream out;
  if (v4) out.writeU16(16);
  out.writeU16(static_cast<uint16_t>(width));
  out.writeU16(static_cast<uint16_t>(height));
  pf.write(out);
  if (v4)
    out.writeU8(sizeof kName - 1);
  else
    out.writeU32(sizeof kName - 1);
  out.writeBytes(kName, sizeof kName - 1);
  if (!v4) return bytesOf(out);
  Bytes framed;
  appendFrames(framed, bytesOf(out), 32767);
  return framed;
}

void appendFrames(Bytes& out, const Bytes& payload, size_t maxFrame, bool last) {
  maxFrame = std::min<size_t>(std::max<size_t>(maxFrame, 1), 32767);
  size_t at = 0;
  // A do-while, so an empty payload still emits one frame, headed 0x8000 when last; a 5-byte
  // payload with maxFrame 2 gives frames of 2, 2 and 1 bytes, the last headed 0x8001.
  do {
    const size_t n = std::min(maxFrame, payload.size() - at);
    const bool end = last && at + n == payload.size();
    const size_t header = (end ? 0x8000u : 0u) | n;
    out.push_back(static_cast<uint8_t>(header >> 8));
    out.push_back(static_cast<uint8_t>(header));
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
               payload.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < payload.size());
}

}  // namespace fuzz

// The server's side of a 3.8 handshake with no security, up to and with
// ServerInit (desktop "bench"), for benches that run a real connection past
// its initialisation.
#ifndef BENCH_COMMON_SERVERHANDSHAKE_H
#define BENCH_COMMON_SERVERHANDSHAKE_H

#include <cstdint>
#include <vector>

#include "rdr/MemOutStream.h"
#include "rfb/pixels/PixelFormat.h"

namespace benchsupport {

inline std::vector<uint8_t> serverHandshake38(int width, int height, const rfb::PixelFormat& pf) {
  rdr::MemOutStream out;
  out.writeBytes("RFB 003.008\n", 12);
  out.writeU8(1);  // one security type: None
  out.writeU8(1);
  out.writeU32(0);  // security result
  out.writeU16(static_cast<uint16_t>(width));
  out.writeU16(static_cast<uint16_t>(height));
  pf.write(out);
  out.writeU32(5);
  out.writeBytes("bench", 5);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

}  // namespace benchsupport

#endif  // BENCH_COMMON_SERVERHANDSHAKE_H

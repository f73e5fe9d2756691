/*
 * Hex-encodes buffered bytes into another output stream, two digits per byte, high nibble first.
 */
#include "rdr/HexOutStream.h"

#include "plat/BinToHex.h"

namespace rdr {

HexOutStream::HexOutStream(OutStream& out, size_t bufSize)
    : BufferedOutStream(bufSize), out_(out) {}

void HexOutStream::flush() {
  flushBuffer(true);
  out_.flush();
}

size_t HexOutStream::writeBuffer(const uint8_t* data, size_t length, bool) {
  size_t room = out_.avail();
  size_t n;
  // Each input byte takes two output bytes. With fewer than two free, the target's overrun() is
  // asked for room for two-byte items and reports how many fit.
  if (room / 2 >= length)
    n = length;
  else if (room >= 2)
    n = room / 2;
  else
    n = out_.overrun(2, length);
  uint8_t* p = out_.cursor();
  for (size_t i = 0; i < n; i++) {
    *p++ = static_cast<uint8_t>(plat::hexDigit(data[i] >> 4));
    *p++ = static_cast<uint8_t>(plat::hexDigit(data[i] & 15));
  }
  out_.advanceTo(p);
  return n;
}

}  // namespace rdr

/*
 * Writes the 4.x frame header, with the end-of-message flag in bit 15 and the length below it.
 */
#include "rdr/OutStreamV4.h"

namespace rdr {

void OutStreamV4::writeFrameHdr(size_t length, bool endOfMsg, bool) {
  PLAT_ASSERT(length <= 0x7FFF);
  writeU16(static_cast<uint16_t>((endOfMsg ? 0x8000 : 0) | length));
}

}  // namespace rdr

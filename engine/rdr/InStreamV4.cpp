/*
 * Reads each frame's 16-bit header from the source, split into length and last-frame bit.
 */
#include "rdr/InStreamV4.h"

namespace rdr {

void InStreamV4::readFrameHdr(uint32_t* frameSize, bool* endOfMsg, bool) {
  splitHeader(source()->readU16(), frameSize, endOfMsg);
}

}  // namespace rdr

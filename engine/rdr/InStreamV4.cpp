#include "rdr/InStreamV4.h"

namespace rdr {

void InStreamV4::readFrameHdr(uint32_t* frameSize, bool* endOfMsg, bool) {
  uint16_t header = source()->readU16();
  *frameSize = header & kLengthMask;
  *endOfMsg = (header & kEndOfMsgBit) != 0;
}

}  // namespace rdr

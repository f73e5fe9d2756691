// rdr::OutStreamV4: the 4.x dialect's framed output stream: 2-byte
// big-endian headers (bit 15 on a message's last frame, bits 14 to 0 the
// payload length) and at most 32766 payload bytes per frame.
//
// Same ownership and thread rule as rdr::FramedOutStream.
#ifndef RDR_OUTSTREAMV4_H
#define RDR_OUTSTREAMV4_H

#include "rdr/FramedOutStream.h"

namespace rdr {

class OutStreamV4 : public FramedOutStream {
 public:
  static constexpr size_t kMaxFrame = 32766;
  static constexpr size_t kHdrSize = 2;

  explicit OutStreamV4(OutStream* source) : FramedOutStream(source, kMaxFrame, kHdrSize) {}

 protected:
  void writeFrameHdr(size_t length, bool endOfMsg, bool startOfMsg) override;
};

}  // namespace rdr

#endif  // RDR_OUTSTREAMV4_H

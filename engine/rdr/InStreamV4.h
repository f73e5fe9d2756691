// rdr::InStreamV4: the 4.x dialect's framed input stream. Each frame starts
// with a big-endian 16-bit header: bit 15 marks the message's last frame,
// bits 14 to 0 give the payload length (so at most 32767 bytes). A frame of
// length 0 without bit 15 carries nothing and is skipped.
//
// Same ownership and thread rule as rdr::FramedInStream.
#ifndef RDR_INSTREAMV4_H
#define RDR_INSTREAMV4_H

#include "rdr/FramedInStream.h"

namespace rdr {

class InStreamV4 : public FramedInStream {
 public:
  static constexpr uint16_t kEndOfMsgBit = 0x8000;
  static constexpr uint16_t kLengthMask = 0x7FFF;

  explicit InStreamV4(InStream* source) : FramedInStream(source) {}

  // beginMsg() with the frame header read in place, when nothing was taken
  // since the checkpoint and the header and at least `n` (> 0) bytes of its
  // payload lie in the source's window: answers true. Otherwise does
  // nothing and answers false.
  bool beginMsgInWindow(size_t n) {
    if (!beginsUncommitted()) return false;
    const InStream* in = source();
    if (in->avail() < 2 + n) return false;
    const uint8_t* p = in->cursor();
    uint32_t frameSize;
    bool endOfMsg;
    splitHeader(static_cast<uint16_t>((p[0] << 8) | p[1]), &frameSize, &endOfMsg);
    if (frameSize < n) return false;
    enterMsgInPlace(2, frameSize, endOfMsg);
    return true;
  }

  // The first `n` (> 0) payload bytes of the next message, in place, when
  // beginMsgInWindow(n) would begin it; null otherwise. Reads nothing: a
  // reader looks at them before it begins the message with them.
  const uint8_t* peekMsgInWindow(size_t n) const {
    if (!beginsUncommitted()) return nullptr;
    const InStream* in = source();
    if (in->avail() < 2 + n) return nullptr;
    const uint8_t* p = in->cursor();
    if ((((p[0] << 8) | p[1]) & kLengthMask) < n) return nullptr;
    return p + 2;
  }
  // Begins the message whose first `n` bytes peekMsgInWindow(n) answered,
  // those bytes read.
  void beginPeekedMsg(size_t n) {
    const uint8_t* p = source()->cursor();
    uint32_t frameSize;
    bool endOfMsg;
    splitHeader(static_cast<uint16_t>((p[0] << 8) | p[1]), &frameSize, &endOfMsg);
    enterMsgInPlace(2, frameSize, endOfMsg);
    cursor_ += n;
  }

 protected:
  static void splitHeader(uint16_t header, uint32_t* frameSize, bool* endOfMsg) {
    *frameSize = header & kLengthMask;
    *endOfMsg = (header & kEndOfMsgBit) != 0;
  }
  // Reads the 2 header bytes in place when both are in the source's window,
  // otherwise through its waiting readBytes; `wait` is not used.
  void readFrameHdr(uint32_t* frameSize, bool* endOfMsg, bool wait) override;
};

}  // namespace rdr

#endif  // RDR_INSTREAMV4_H

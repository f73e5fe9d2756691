/*
 * Writes client messages in the 4.x layout through a framed stream built over the connection's
 * stream. startMsg opens a frame and writes a two-byte type, and endMsg closes it.
 */
#include "rfb/protocol/CMsgWriterV4.h"

#include "rdr/OutStreamV4.h"

namespace rfb {

CMsgWriterV4::CMsgWriterV4(ConnectionParameters* params, rdr::OutStream* out)
    : CMsgWriter(params, nullptr), framed_(new rdr::OutStreamV4(out)) {
  // The base class is given null, and os is then pointed at the framed stream, so every inherited
  // write is framed.
  os = framed_.get();
}

CMsgWriterV4::~CMsgWriterV4() {}

void CMsgWriterV4::writeClientInit(bool shared) {
  startMsg(kClientInit4);
  os->writeU8(shared ? 1 : 0);
  endMsg();
}

void CMsgWriterV4::writeFramebufferUpdateRequest(const plat::Rect& r, bool incremental,
                                                 bool secondFlag) {
  startMsg(kFramebufferUpdateRequest);
  os->writeU16(static_cast<uint16_t>(r.tl.x));
  os->writeU16(static_cast<uint16_t>(r.tl.y));
  os->writeU16(static_cast<uint16_t>(r.width()));
  os->writeU16(static_cast<uint16_t>(r.height()));
  // Unlike 3.x, both flags follow the rectangle, and secondFlag is always sent.
  os->writeU8(incremental ? 1 : 0);
  os->writeU8(secondFlag ? 1 : 0);
  endMsg();
}

void CMsgWriterV4::startMsg(int type) {
  framed_->startMsg();
  os->writeU16(static_cast<uint16_t>(type));
}

void CMsgWriterV4::endMsg() {
  framed_->endMsg(true);
}

}  // namespace rfb

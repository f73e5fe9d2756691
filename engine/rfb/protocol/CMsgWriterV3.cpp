/*
 * Writes client messages in the 3.x layout: startMsg puts a single type byte straight on the
 * connection's stream and endMsg only flushes. Messages that exist only in the 4.x dialect are
 * accepted and dropped.
 */
#include "rfb/protocol/CMsgWriterV3.h"

#include "rdr/NullOutStream.h"
#include "rdr/OutStream.h"

namespace rfb {

CMsgWriterV3::CMsgWriterV3(ConnectionParameters* params, rdr::OutStream* os)
    : CMsgWriter(params, os) {}

CMsgWriterV3::~CMsgWriterV3() {}

void CMsgWriterV3::writeClientInit(bool shared) {
  os->writeU8(shared ? 1 : 0);
  os->flush();
}

void CMsgWriterV3::writeFramebufferUpdateRequest(const plat::Rect& r, bool incremental,
                                                 bool secondFlag) {
  if (secondFlag) return;
  startMsg(kFramebufferUpdateRequest);
  // Field order of the 3.x request is the incremental flag, then the rectangle. Each coordinate
  // keeps only its low 16 bits.
  os->writeU8(incremental ? 1 : 0);
  os->writeU16(static_cast<uint16_t>(r.tl.x));
  os->writeU16(static_cast<uint16_t>(r.tl.y));
  os->writeU16(static_cast<uint16_t>(r.width()));
  os->writeU16(static_cast<uint16_t>(r.height()));
  endMsg();
}

void CMsgWriterV3::writeExtensionState(const char*, bool) {}

rdr::OutStream* CMsgWriterV3::startExtensionMessage(const char*) {
  // The stream is made once and kept for the writer's life, so every later extension message
  // reuses it.
  if (!discardStream_) discardStream_.reset(new rdr::NullOutStream);
  return discardStream_.get();
}

// Zero, since no extension payload byte reaches the server in this dialect.
int CMsgWriterV3::maxExtensionPayload(const char*) {
  return 0;
}

void CMsgWriterV3::writeConnClose(const char*, bool) {}

void CMsgWriterV3::startMsg(int type) {
  os->writeU8(static_cast<uint8_t>(type));
}

void CMsgWriterV3::endMsg() {
  os->flush();
}

}  // namespace rfb

/*
 * Feeds the estimator from the connection's own events: loopStart and loopEnd bracket each
 * processMessages pass, beginRect and endRect bracket each rectangle on the current input stream,
 * and pingSent and pingReply bracket a Sync ping.
 */
#include "rfb/protocol/CConnWithTiming.h"

#include "rfb/protocol/CMsgWriter.h"

namespace rfb {

void CConnWithTiming::processMessages() {
  estimator.loopStart();
  while (processMsg()) {
  }
  estimator.loopEnd();
}

void CConnWithTiming::sendLineSpeedPing() {
  CMsgWriter* writer = getWriter();
  if (!cp.supportsSync || !writer) return;
  estimator.pingSent();
  writer->writeSync(lineSpeedPingId, false);
}

void CConnWithTiming::sync(uint32_t id, bool ack) {
  CConnection::sync(id, ack);
  // Runs after the base class has answered or forwarded the Sync.
  if (id == lineSpeedPingId) estimator.pingReply();
}

void CConnWithTiming::beginRect(const plat::Rect& r, int encoding) {
  (void)r;
  (void)encoding;
  estimator.beginRect(getInStream());
}

void CConnWithTiming::endRect(const plat::Rect& r, int encoding) {
  (void)r;
  (void)encoding;
  estimator.endRect(getInStream());
}

}  // namespace rfb

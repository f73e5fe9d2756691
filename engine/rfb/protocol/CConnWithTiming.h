// rfb::CConnWithTiming: the connection with a line-speed estimator. It
// provides the owner's message-loop step, measures every framebuffer
// rectangle (bytes, and time spent waiting for them) and the round trip of
// Sync pings carrying lineSpeedPingId, so that a derived connection can
// choose encodings and quality to suit the line.
//
// Still abstract (createSecurity). The clock given is not owned and must
// outlive the connection. Connection's thread only, as CConnection.
#ifndef RFB_CCONNWITHTIMING_H
#define RFB_CCONNWITHTIMING_H

#include <cstdint>

#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/LineSpeedEstimator.h"

namespace rfb {

class CConnWithTiming : public CConnection {
 public:
  // The Sync id of line-speed pings. A Sync carrying it counts as a ping
  // reply whatever its ack flag.
  static constexpr uint32_t lineSpeedPingId = 0x20ccd721;

  // A null timeSource reads a monotonic clock.
  explicit CConnWithTiming(plat::TimerManager::Clock* timeSource = nullptr)
      : estimator(timeSource) {}

  // One pass of the owner's loop, run whenever input has arrived:
  // processMsg until it answers false. An exception leaves at once (the
  // owner ends the connection).
  void processMessages();
  // Sends a line-speed ping when the dialect has Sync (4.x) and the
  // connection has a writer; otherwise does nothing.
  void sendLineSpeedPing();

  void sync(uint32_t id, bool ack) override;
  void beginRect(const plat::Rect& r, int encoding) override;
  void endRect(const plat::Rect& r, int encoding) override;

  LineSpeedEstimator estimator;
};

}  // namespace rfb

#endif  // RFB_CCONNWITHTIMING_H

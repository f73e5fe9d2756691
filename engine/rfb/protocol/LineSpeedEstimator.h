// rfb::LineSpeedEstimator: estimates the line's throughput from how many
// bytes each framebuffer rectangle took and how long the connection waited
// for them, and its round trip from Sync pings. Times are 100-ns ticks read
// from the clock given (only differences are used, so any origin serves).
//
// The owner brackets each pass of its message loop with loopStart/loopEnd,
// each rectangle with beginRect/endRect, and each ping with
// pingSent/pingReply. The clock is not owned and must outlive the
// estimator. Connection's thread only.
#ifndef RFB_LINESPEEDESTIMATOR_H
#define RFB_LINESPEEDESTIMATOR_H

#include <cstdint>

#include "plat/TimerManager.h"

namespace rdr {
class InStream;
}

namespace rfb {

class LineSpeedEstimator {
 public:
  static constexpr int64_t kTicksPerMs = 10000;
  static constexpr int64_t kTicksPerSecond = 10000000;

  // A null timeSource reads a monotonic clock.
  explicit LineSpeedEstimator(plat::TimerManager::Clock* timeSource = nullptr);
  virtual ~LineSpeedEstimator() {}

  LineSpeedEstimator(const LineSpeedEstimator&) = delete;
  LineSpeedEstimator& operator=(const LineSpeedEstimator&) = delete;

  // A ping has just been sent.
  void pingSent();
  // Its answer has arrived: the round trip, clamped to 1..50 ms, becomes
  // the time base of the estimate (the kilobits are kept).
  void pingReply();
  // A rectangle starts at is's position. An estimate longer than a second
  // is first shortened to one second's worth, keeping its ratio.
  void beginRect(rdr::InStream* is);
  // The rectangle ended at is's position. True when it was measured: more
  // than 1024 bytes, and more than 8192 unless it had to wait for data.
  bool endRect(rdr::InStream* is);
  // A pass of the message loop starts / ran out of input.
  void loopStart();
  void loopEnd();

  // Kilobits per second (0 until something is measured). A measured
  // rectangle caps it at 20,000; a ping reply, which shortens the time base
  // alone, can lift it above until the next measured rectangle.
  int64_t getBandwidth() const;
  // The last round trip in milliseconds (0 before any ping).
  int64_t getRoundTripTime() const;
  // Whether enough has been measured: more than 128 kbit or 0.2 s.
  bool hasEstimate() const;

  int64_t timeTotal() const { return timeTotal_; }
  int64_t kbitTotal() const { return kbitTotal_; }

 private:
  int64_t now() const;

  plat::TimerManager::Clock* const timeSource_;
  int64_t timeTotal_;     // ticks over which kbitTotal_ arrived
  int64_t kbitTotal_;     // kilobits of the measured rectangles
  int64_t waitTime_;      // ticks the current rectangle waited for data
  bool waitedForData_;    // the current rectangle waited at least once
  int64_t rectStartPos_;  // stream position where the current rectangle began
  int64_t stamp_;         // last ping sent, or last pass that ran dry in a rectangle
  bool inRect_;
  int64_t roundTrip_;  // ticks
};

}  // namespace rfb

#endif  // RFB_LINESPEEDESTIMATOR_H

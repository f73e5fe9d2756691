#include "rfb/protocol/LineSpeedEstimator.h"

#include <chrono>

#include "rdr/InStream.h"

namespace rfb {

namespace {

const int64_t kInitialTime = 350000;  // 35 ms
const int64_t kMinPingTime = 10000;   // 1 ms
const int64_t kMaxPingTime = 500000;  // 50 ms
// Rectangles this small are not measured at all, and those up to
// kMaxUnwaitedBytes only when they had to wait: otherwise they mostly show
// how fast the connection parses, not the line.
const int64_t kMinMeasuredBytes = 1024;
const int64_t kMaxUnwaitedBytes = 8192;
const int64_t kBytesPerKbit = 125;
// 500 ticks per kilobit: the estimate never exceeds 20,000 kbit/s.
const int64_t kMinTicksPerKbit = 500;
const int64_t kEnoughKbit = 128;
const int64_t kEnoughTime = 2000000;  // 0.2 s

int64_t monotonicTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         100;
}

}  // namespace

LineSpeedEstimator::LineSpeedEstimator(plat::TimerManager::Clock* timeSource)
    : timeSource_(timeSource),
      timeTotal_(kInitialTime),
      kbitTotal_(0),
      waitTime_(0),
      waitedForData_(false),
      rectStartPos_(0),
      stamp_(0),
      inRect_(false),
      roundTrip_(0) {}

int64_t LineSpeedEstimator::now() const {
  return timeSource_ ? timeSource_->now() : monotonicTicks();
}

void LineSpeedEstimator::pingSent() {
  stamp_ = now();
}

void LineSpeedEstimator::pingReply() {
  roundTrip_ = now() - stamp_;
  if (roundTrip_ > kMaxPingTime)
    timeTotal_ = kMaxPingTime;
  else if (roundTrip_ < kMinPingTime)
    timeTotal_ = kMinPingTime;
  else
    timeTotal_ = roundTrip_;
}

void LineSpeedEstimator::beginRect(rdr::InStream* is) {
  inRect_ = true;
  if (timeTotal_ > kTicksPerSecond) {
    kbitTotal_ = kbitTotal_ * kTicksPerSecond / timeTotal_;
    timeTotal_ = kTicksPerSecond;
  }
  waitTime_ = 0;
  waitedForData_ = false;
  rectStartPos_ = is->pos();
}

void LineSpeedEstimator::loopStart() {
  if (!inRect_) return;
  // A clock set back counts as no wait: the time base must stay positive.
  const int64_t waited = now() - stamp_;
  if (waited > 0) waitTime_ += waited;
}

void LineSpeedEstimator::loopEnd() {
  if (!inRect_) return;
  waitedForData_ = true;
  stamp_ = now();
}

bool LineSpeedEstimator::endRect(rdr::InStream* is) {
  inRect_ = false;
  const int64_t bytes = is->pos() - rectStartPos_;
  if (bytes <= kMinMeasuredBytes) return false;
  if (!waitedForData_ && bytes <= kMaxUnwaitedBytes) return false;
  kbitTotal_ += bytes / kBytesPerKbit;
  timeTotal_ += waitTime_;
  if (timeTotal_ < kbitTotal_ * kMinTicksPerKbit) timeTotal_ = kbitTotal_ * kMinTicksPerKbit;
  return true;
}

int64_t LineSpeedEstimator::getBandwidth() const {
  return kbitTotal_ * kTicksPerSecond / timeTotal_;
}

int64_t LineSpeedEstimator::getRoundTripTime() const {
  return roundTrip_ / kTicksPerMs;
}

bool LineSpeedEstimator::hasEstimate() const {
  return kbitTotal_ > kEnoughKbit || timeTotal_ > kEnoughTime;
}

}  // namespace rfb

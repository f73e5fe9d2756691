// A clock reading: whole seconds (since 1970-01-01 00:00 UTC on the wall
// clock, since an arbitrary start on the monotonic one) and the microseconds
// within that second. A value type; any thread may use its own
// copies.
#ifndef THREAD_TIMEPOINT_H
#define THREAD_TIMEPOINT_H

#include <cstdint>
#include <ostream>

namespace thread {

class TimePoint {
 public:
  static constexpr std::uint32_t kMilliSecondsPerSecond = 1000;
  static constexpr std::uint32_t kMicroSecondsPerMilliSecond = 1000;
  static constexpr std::uint32_t getMicroSecondsPerSecond() { return 1000000; }

  // The longest elapsed time calculateElapsedTimeMs can express, in seconds.
  static constexpr std::uint32_t kMaxElapsedSeconds = 4294966;

  // 0 s, 0 µs.
  TimePoint();
  // `microSeconds` must be below getMicroSecondsPerSecond(); a larger value
  // is a fatal check.
  TimePoint(std::uint32_t seconds, std::uint32_t microSeconds);

  std::uint32_t getSeconds() const { return mSeconds; }
  std::uint32_t getMicroSeconds() const { return mMicroSeconds; }

  // Whole milliseconds between this point and `other`, whichever is later,
  // rounded to the nearest (half a millisecond rounds up). Throws
  // std::overflow_error when the seconds apart (plus one for a part second)
  // exceed kMaxElapsedSeconds.
  std::uint32_t calculateElapsedTimeMs(const TimePoint& other) const;

  // By seconds, then microseconds.
  bool operator<(const TimePoint& other) const;
  bool operator>(const TimePoint& other) const { return other < *this; }
  bool operator==(const TimePoint& other) const;
  bool operator!=(const TimePoint& other) const { return !(*this == other); }

 private:
  std::uint32_t mSeconds;
  std::uint32_t mMicroSeconds;  // always below getMicroSecondsPerSecond()
};

// "seconds: <s> microseconds: <µs>".
std::ostream& operator<<(std::ostream& out, const TimePoint& point);

}  // namespace thread

#endif  // THREAD_TIMEPOINT_H

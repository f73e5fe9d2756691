/*
 * Gives the seconds-and-microseconds clock reading its ordering, equality, elapsed time and
 * printing. The constructor keeps the microsecond range that calculateElapsedTimeMs relies on when
 * it borrows a second.
 */
#include "thread/TimePoint.h"

#include <stdexcept>

#include "util/Assertion.h"

namespace thread {

TimePoint::TimePoint() : mSeconds(0), mMicroSeconds(0) {}

TimePoint::TimePoint(std::uint32_t seconds, std::uint32_t microSeconds)
    : mSeconds(seconds), mMicroSeconds(microSeconds) {
  UTIL_FATAL_CHECK(mMicroSeconds < getMicroSecondsPerSecond());
}

bool TimePoint::operator<(const TimePoint& other) const {
  if (mSeconds != other.mSeconds) return mSeconds < other.mSeconds;
  return mMicroSeconds < other.mMicroSeconds;
}

bool TimePoint::operator==(const TimePoint& other) const {
  return mSeconds == other.mSeconds && mMicroSeconds == other.mMicroSeconds;
}

std::uint32_t TimePoint::calculateElapsedTimeMs(const TimePoint& other) const {
  const TimePoint& later = *this < other ? other : *this;
  const TimePoint& earlier = *this < other ? *this : other;

  // Example: earlier 10 s 900000 µs and later 12 s 100000 µs give 2 s; the borrow leaves 1 s and
  // 200000 µs, which is 1200 ms.
  std::uint32_t seconds = later.mSeconds - earlier.mSeconds;
  std::uint32_t microSeconds;
  if (later.mMicroSeconds < earlier.mMicroSeconds) {
    seconds -= 1;
    microSeconds = later.mMicroSeconds + getMicroSecondsPerSecond() - earlier.mMicroSeconds;
  } else {
    microSeconds = later.mMicroSeconds - earlier.mMicroSeconds;
  }

  // A part second counts as a whole one. At most 4294966 s, seconds * 1000 plus up to 1000 ms
  // stays within 4294966000, below the 32-bit maximum.
  const std::uint64_t wholeSeconds = std::uint64_t{seconds} + (microSeconds != 0 ? 1 : 0);
  if (wholeSeconds > kMaxElapsedSeconds) {
    throw std::overflow_error("Elapsed time in ms too large to fit inside a std::size_t");
  }

  // Rounds half up: 1500 µs gives 1 ms plus 1 for the 500 µs rest, so 2 ms.
  const std::uint32_t rest = microSeconds % kMicroSecondsPerMilliSecond;
  return seconds * kMilliSecondsPerSecond + microSeconds / kMicroSecondsPerMilliSecond +
         (rest >= kMicroSecondsPerMilliSecond / 2 ? 1 : 0);
}

std::ostream& operator<<(std::ostream& out, const TimePoint& point) {
  return out << "seconds: " << point.getSeconds() << " microseconds: " << point.getMicroSeconds();
}

}  // namespace thread

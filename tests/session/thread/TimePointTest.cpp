/*
 * Tests TimePoint, a time in whole seconds plus microseconds below one million, and thread::Clock,
 * which reads the current time. calculateElapsedTimeMs gives the distance between two points in
 * milliseconds, rounded half up and equal in either order. It throws std::overflow_error past the
 * largest span. Comparisons go by seconds, then by microseconds.
 */
#include "thread/TimePoint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "thread/Clock.h"
#include "thread/posix/Clock.h"
#include "util/Exception.h"

namespace {

using thread::TimePoint;

struct ElapsedCase {
  TimePoint a;
  TimePoint b;
  std::uint32_t expectedMs;
};

TEST(TimePoint, ElapsedMillisecondsRoundHalfUpWhicheverComesFirst) {
  // Worked case: from (10, 999900) to (11, 100) a second is borrowed, giving 200 µs, which rounds
  // to 0 ms. Each row is checked in both orders.
  const ElapsedCase cases[] = {
      {TimePoint(10, 400), TimePoint(10, 900), 1},     // 500 µs rounds up
      {TimePoint(10, 0), TimePoint(10, 499), 0},       // 499 µs rounds down
      {TimePoint(10, 999900), TimePoint(11, 100), 0},  // 200 µs with a borrow
      {TimePoint(5, 0), TimePoint(7, 600000), 2600},
      {TimePoint(5, 999999), TimePoint(7, 0), 1000},  // 1.000001 s
      {TimePoint(3, 250), TimePoint(3, 250), 0},
      {TimePoint(0, 0), TimePoint(4294966, 0), 4294966000u},  // the largest span
      {TimePoint(1, 999999), TimePoint(4294967, 999999), 4294966000u},
  };
  for (const ElapsedCase& c : cases) {
    EXPECT_EQ(c.a.calculateElapsedTimeMs(c.b), c.expectedMs) << c.a << " / " << c.b;
    EXPECT_EQ(c.b.calculateElapsedTimeMs(c.a), c.expectedMs) << "swapped: " << c.a << " / " << c.b;
  }
}

TEST(TimePoint, ElapsedBeyondTheLargestSpanOverflows) {
  // Past the largest span, even by one microsecond, the call throws in either order.
  const TimePoint cases[][2] = {
      {TimePoint(0, 0), TimePoint(4294966, 1)},
      {TimePoint(0, 0), TimePoint(4294967, 0)},
      {TimePoint(0, 0), TimePoint(4294967295u, 999999)},
  };
  for (const auto& c : cases) {
    try {
      c[0].calculateElapsedTimeMs(c[1]);
      FAIL() << "expected overflow for " << c[1];
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), "Elapsed time in ms too large to fit inside a std::size_t");
    }
    EXPECT_THROW(c[1].calculateElapsedTimeMs(c[0]), std::overflow_error);
  }
}

TEST(TimePoint, OrdersBySecondsThenMicroseconds) {
  EXPECT_TRUE(TimePoint(1, 999999) < TimePoint(2, 0));
  EXPECT_TRUE(TimePoint(2, 1) > TimePoint(2, 0));
  EXPECT_FALSE(TimePoint(2, 0) < TimePoint(2, 0));
  EXPECT_TRUE(TimePoint(2, 5) == TimePoint(2, 5));
  EXPECT_TRUE(TimePoint(2, 5) != TimePoint(2, 6));
  EXPECT_TRUE(TimePoint() == TimePoint(0, 0));
}

TEST(TimePoint, TextForm) {
  std::ostringstream text;
  text << TimePoint(12, 34);
  EXPECT_EQ(text.str(), "seconds: 12 microseconds: 34");
}

TEST(TimePointDeathTest, AMillionMicrosecondsIsAFatalCheck) {
  // A microsecond field of one million or more fails a fatal check in the constructor, so it is
  // tested as a death test.
  EXPECT_DEATH(TimePoint(1, 1000000), "mMicroSeconds < getMicroSecondsPerSecond");
}

TEST(Clock, ReadsTheWallClock) {
  const thread::Clock clock;
  const TimePoint reading = clock.getCurrentTime();
  EXPECT_GT(reading.getSeconds(), 1600000000u);  // after September 2020
  EXPECT_LT(reading.getMicroSeconds(), TimePoint::getMicroSecondsPerSecond());
  EXPECT_FALSE(clock.getCurrentTime() < reading);
}

TEST(Clock, RefusesAnEmptyProvider) {
  try {
    // An empty posix clock provider makes the constructor throw a util::Exception naming Clock.
    thread::Clock clock{std::shared_ptr<const thread::posix::Clock>()};
    FAIL() << "expected util::Exception";
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getFunction(), "Clock");
  }
}

}  // namespace

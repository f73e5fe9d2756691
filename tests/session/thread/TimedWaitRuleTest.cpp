// The time-out rule of a timed wait, decided from the clock readings taken
// before and after it. The fake clock's readings lie in the past, so each
// platform wait returns at once and no case sleeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/thread/FakeClock.h"
#include "thread/ConditionVariable.h"
#include "thread/Limits.h"
#include "thread/Mutex.h"
#include "thread/TimeoutException.h"
#include "util/Exception.h"

namespace {

using thread::TimePoint;

enum Outcome { kReturns, kTimesOut };

// One timed wait: the fake clock gives start before the wait and end after it. The wait either
// returns the elapsed ms or throws TimeoutException.
struct RuleCase {
  const char* name;
  std::uint32_t limitMs;
  TimePoint start;
  TimePoint end;
  Outcome outcome;
  std::uint32_t returnedMs;  // when kReturns
};

const TimePoint kStart(5000, 250000);

TEST(TimedWaitRule, DecidesFromTheClockReadings) {
  // From (5000, 250000) with limit 1000: 999.5 ms rounds to 1000 and times out, and so does
  // exactly 2000 ms. 2001 ms counts as a forward clock jump and returns 0. A backward step also
  // returns 0, except at limit 0, where it times out.
  const RuleCase cases[] = {
      {"woken early", 1000, kStart, TimePoint(5000, 450000), kReturns, 200},
      {"woken at once", 1000, kStart, kStart, kReturns, 0},
      {"just below the limit", 1000, kStart, TimePoint(5001, 249400), kReturns, 999},
      {"rounds up to the limit", 1000, kStart, TimePoint(5001, 249500), kTimesOut, 0},
      {"exactly the limit", 1000, kStart, TimePoint(5001, 250000), kTimesOut, 0},
      {"overshoot of 1000 ms", 1000, kStart, TimePoint(5002, 250000), kTimesOut, 0},
      {"clock jumped forward", 1000, kStart, TimePoint(5002, 251000), kReturns, 0},
      {"clock jumped far forward", 1000, kStart, TimePoint(9000, 0), kReturns, 0},
      {"clock went back", 1000, kStart, TimePoint(4990, 0), kReturns, 0},
      {"limit 0 times out at once", 0, kStart, kStart, kTimesOut, 0},
      {"limit 0 after a step back", 0, kStart, TimePoint(4000, 0), kTimesOut, 0},
      {"limit 0, jump past 1000 ms", 0, kStart, TimePoint(5001, 251000), kReturns, 0},
      {"largest finite limit, longest span", 4294967294u, TimePoint(1000, 0), TimePoint(4295966, 0),
       kReturns, 4294966000u},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = support::FakeClock::create();
    // Scripts exactly two readings; getReadCount below checks that the wait takes no more than
    // these.
    fake->script({c.start, c.end});
    thread::ConditionVariable condition(support::FakeClock::clockOver(fake));
    thread::Mutex mutex;
    // The wait needs the mutex held. It is released during the wait and held again afterwards,
    // whether the wait returned or threw, as the unlock check at the end shows.
    mutex.lock();
    if (c.outcome == kReturns) {
      EXPECT_EQ(condition.wait(mutex, c.limitMs), c.returnedMs);
    } else {
      try {
        condition.wait(mutex, c.limitMs);
        ADD_FAILURE() << "expected TimeoutException";
      } catch (const thread::TimeoutException& e) {
        EXPECT_EQ(e.getFunction(), "wait");
        EXPECT_NE(std::string(e.what()).find("TimeoutException: ConditionVariable.cpp: "),
                  std::string::npos);
      }
    }
    EXPECT_NO_THROW(mutex.unlock()) << "the mutex is held again after the wait";
    EXPECT_EQ(fake->getReadCount(), 2);
  }
}

TEST(TimedWaitRule, ReadingsTooFarApartWriteALineAndReturnZero) {
  auto fake = support::FakeClock::create();
  // Readings 4294967 s apart are past what calculateElapsedTimeMs can return, so its overflow
  // error is written to stderr and the wait returns 0 instead of throwing.
  fake->script({TimePoint(1000, 0), TimePoint(1000 + 4294967, 0)});
  thread::ConditionVariable condition(support::FakeClock::clockOver(fake));
  thread::Mutex mutex;
  mutex.lock();
  testing::internal::CaptureStderr();
  EXPECT_EQ(condition.wait(mutex, 10), 0u);
  const std::string out = testing::internal::GetCapturedStderr();
  mutex.unlock();
  EXPECT_EQ(out.rfind("RedivoRod: Error: ConditionVariable.cpp: ", 0), 0u) << out;
  EXPECT_NE(out.find(": wait: Elapsed time in ms too large to fit inside a std::size_t\n"),
            std::string::npos)
      << out;
}

}  // namespace

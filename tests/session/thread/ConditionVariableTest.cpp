// Waits on the wall clock, and in virtual time on a test clock. The time-out
// rule itself is covered as a table in TimedWaitRuleTest.cpp.
#include "thread/ConditionVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/thread/FakeClock.h"
#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/Mutex.h"
#include "thread/TimeoutException.h"

namespace {

// A waiter that announces, under the mutex, that it is about to wait: once the
// notifier holds the mutex and sees the flag, the waiter is inside wait.
struct Handshake {
  thread::Mutex mutex;
  thread::ConditionVariable condition;
  bool waiting = false;
  bool notified = false;

  void notifyWhenWaiting() {
    for (;;) {
      {
        thread::Lock lock(mutex);
        if (waiting) {
          notified = true;
          condition.notifyAll();
          return;
        }
      }
      std::this_thread::yield();
    }
  }
};

TEST(ConditionVariable, TimedWaitWithoutNotificationTimesOutOnTheWallClock) {
  thread::Mutex mutex;
  thread::ConditionVariable condition;
  thread::Lock lock(mutex);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(for (;;) condition.wait(mutex, 30),  // spurious wake-ups return; keep waiting
               thread::TimeoutException);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(29));
}

TEST(ConditionVariable, TimedWaitOnTheMonotonicClockTimesOutAndItsReadingsNeverGoBack) {
  const thread::Clock clock = thread::Clock::monotonic();
  thread::Mutex mutex;
  thread::ConditionVariable condition(clock);
  thread::Lock lock(mutex);
  const thread::TimePoint first = clock.getCurrentTime();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(for (;;) condition.wait(mutex, 30), thread::TimeoutException);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(29));
  EXPECT_FALSE(clock.getCurrentTime() < first);
}

TEST(ConditionVariable, NotifiedTimedWaitReturnsTheElapsedTimeBelowTheLimit) {
  Handshake h;
  std::thread notifier([&] { h.notifyWhenWaiting(); });
  {
    thread::Lock lock(h.mutex);
    h.waiting = true;
    while (!h.notified) EXPECT_LT(h.condition.wait(h.mutex, 60000), 60000u);
  }
  notifier.join();
}

TEST(ConditionVariable, UntimedWaitReturnsAfterANotification) {
  for (const bool explicitLimit : {false, true}) {
    Handshake h;
    std::thread notifier([&] { h.notifyWhenWaiting(); });
    {
      thread::Lock lock(h.mutex);
      h.waiting = true;
      while (!h.notified) {
        if (explicitLimit) {
          h.condition.wait(h.mutex, thread::kNoLimit);
        } else {
          h.condition.wait(h.mutex);
        }
      }
    }
    notifier.join();
  }
}

TEST(ConditionVariable, CopiesShareOneCondition) {
  Handshake h;
  thread::ConditionVariable copy = h.condition;
  std::thread notifier([&] {
    for (;;) {
      {
        thread::Lock lock(h.mutex);
        if (h.waiting) {
          h.notified = true;
          copy.notify();
          return;
        }
      }
      std::this_thread::yield();
    }
  });
  {
    thread::Lock lock(h.mutex);
    h.waiting = true;
    while (!h.notified) h.condition.wait(h.mutex);
  }
  notifier.join();
}

TEST(ConditionVariableVirtualTime, TimedWaitEndsWhenTheTestClockReachesTheLimit) {
  auto fake = support::FakeClock::create();
  thread::Mutex mutex;
  thread::ConditionVariable condition(support::FakeClock::clockOver(fake));
  bool timedOut = false;
  std::thread waiter([&] {
    thread::Lock lock(mutex);
    try {
      for (;;) condition.wait(mutex, 500);
    } catch (const thread::TimeoutException&) {
      timedOut = true;
    }
  });
  fake->awaitWaiters(1);
  fake->advanceMs(499);
  EXPECT_EQ(fake->getWaiterCount(), 1);  // below the limit: still waiting
  fake->advanceMs(1);
  waiter.join();
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(fake->getWaiterCount(), 0);
}

TEST(ConditionVariableVirtualTime, NotifiedWaitReturnsTheTestClocksElapsedTime) {
  auto fake = support::FakeClock::create();
  thread::Mutex mutex;
  thread::ConditionVariable condition(support::FakeClock::clockOver(fake));
  bool notified = false;
  std::uint32_t elapsed = 0;
  std::thread waiter([&] {
    thread::Lock lock(mutex);
    while (!notified) elapsed = condition.wait(mutex, 1000);
  });
  fake->awaitWaiters(1);
  fake->advanceMs(120);
  {
    thread::Lock lock(mutex);
    notified = true;
    condition.notifyAll();
  }
  waiter.join();
  EXPECT_EQ(elapsed, 120u);
}

// A virtual-time wait polls the wall clock; a notification that arrives just
// as a poll ends is reported by the platform as a time-out. It must still
// end the wait: the wait is told apart by the test clock, not lost. Each
// round notifies one single wait at a different phase of the poll; a lost
// notification is seen when the waiter has not returned after a generous
// while, and the round is then ended by moving the clock.
TEST(ConditionVariableVirtualTime, ANotificationMeetingThePollsEndStillWakes) {
  auto fake = support::FakeClock::create();
  thread::Mutex mutex;
  thread::ConditionVariable condition(support::FakeClock::clockOver(fake));
  constexpr int kRounds = 400;
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  int done = 0;
  int lost = 0;
  std::thread waiter([&] {
    for (int round = 0; round < kRounds; ++round) {
      {
        thread::Lock lock(mutex);
        try {
          condition.wait(mutex, 60000);
        } catch (const thread::TimeoutException&) {
        }
      }
      std::lock_guard<std::mutex> lock(doneMutex);
      ++done;
      doneChanged.notify_all();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    fake->awaitWaiters(1);
    // Vary the phase against the 1 ms poll.
    std::this_thread::sleep_for(std::chrono::microseconds((round * 37) % 1100));
    {
      thread::Lock lock(mutex);
      condition.notify();
    }
    std::unique_lock<std::mutex> lock(doneMutex);
    if (!doneChanged.wait_for(lock, std::chrono::seconds(5), [&] { return done > round; })) {
      ++lost;
      fake->advanceMs(60000);
      doneChanged.wait(lock, [&] { return done > round; });
    }
  }
  waiter.join();
  EXPECT_EQ(lost, 0);
}

}  // namespace

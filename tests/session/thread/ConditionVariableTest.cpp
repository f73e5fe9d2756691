// Waits on the wall clock, and in virtual time on a test clock. The time-out
// rule itself is covered as a table in TimedWaitRuleTest.cpp.
#include "thread/ConditionVariable.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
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

// The platform may answer a timed wait with a time-out although a
// notification ended it too, and that notification is then spent. Here the
// signal is left out altogether: the test clock must still return as woken
// (the caller re-checks its condition) rather than poll on until a virtual
// deadline nobody will move the time to.
TEST(ConditionVariableVirtualTime, ANotificationLostToAPollTimeOutStillEndsTheWait) {
  auto fake = support::FakeClock::create();
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  int result = -1;
  std::thread waiter([&] {
    pthread_mutex_lock(&mutex);
    const struct timespec farAway = {1000000, 0};
    result = fake->waitUntil(&condition, &mutex, farAway);
    pthread_mutex_unlock(&mutex);
  });
  fake->awaitWaiters(1);
  fake->notifying(&condition);  // no pthread_cond_signal follows
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fake->getWaiterCount(), 0);
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

}  // namespace

/*
 * Tests ConditionVariable with the qov Mutex and ScopedLock, by passing values through a one-slot
 * hand-over and by waking several waiters at once; every wait here sits in a loop that rechecks
 * its condition under the mutex.
 */
#include "common/ConditionVariable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/Mutex.h"
#include "common/ScopedLock.h"

namespace {

// A one-slot hand-over between threads built on the primitives.
struct Slot {
  qov::Mutex mutex;
  qov::ConditionVariable changed;
  int value = 0;
  bool full = false;

  void put(int v) {
    qov::ScopedLock hold(mutex);
    while (full) changed.wait(mutex);
    value = v;
    full = true;
    // put and take wait on the same condition variable, so notifyAll is used: notifyOne could wake
    // another putter instead of the taker.
    changed.notifyAll();
  }
  int take() {
    qov::ScopedLock hold(mutex);
    while (!full) changed.wait(mutex);
    full = false;
    changed.notifyAll();
    return value;
  }
};

TEST(ConditionVariableTest, NotifyWithoutWaiterIsHarmless) {
  Slot slot;
  slot.changed.notifyAll();
  slot.changed.notifyOne();
  // A waiter that starts afterwards still waits for the real hand-over.
  int got = -1;
  // take may start waiting before or after put runs; its loop on full covers both orders.
  std::thread consumer([&] { got = slot.take(); });
  slot.put(7);
  consumer.join();
  EXPECT_EQ(got, 7);
}

TEST(ConditionVariableTest, HandsOverEveryValueInOrder) {
  Slot slot;
  std::vector<int> got;
  std::thread consumer([&] {
    for (int i = 0; i < 1000; ++i) got.push_back(slot.take());
  });
  for (int i = 0; i < 1000; ++i) slot.put(i);
  consumer.join();
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
}

TEST(ConditionVariableTest, NotifyAllWakesEveryWaiter) {
  qov::Mutex mutex;
  qov::ConditionVariable cv;
  bool go = false;
  int waiting = 0;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      qov::ScopedLock hold(mutex);
      ++waiting;
      // The main thread waits on this same cv until waiting reaches 4, so each arrival notifies
      // it.
      cv.notifyAll();
      while (!go) cv.wait(mutex);
      ++woken;
    });
  }
  {
    qov::ScopedLock hold(mutex);
    while (waiting < 4) cv.wait(mutex);
    go = true;
    cv.notifyAll();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 4);
}

}  // namespace

// The executor's queue: capacity, waits for room in virtual time, order,
// closing, and what it keeps alive.
#include "thread/task/ThreadsafeBoundedQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "support/thread/FakeClock.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/TimeoutException.h"
#include "thread/task/TaskExecutor.h"

namespace {

using IntQueue = thread::ThreadsafeBoundedQueue<int>;

struct VirtualTime {
  std::shared_ptr<support::FakeClock> fake = support::FakeClock::create();
  thread::Clock clock = support::FakeClock::clockOver(fake);
};

TEST(ThreadsafeBoundedQueue, HoldsItsCapacityThenTimesOutAtTheLimitLeavingTheQueueUnchanged) {
  for (const std::uint32_t capacity :
       {thread::kSessionTaskQueueCapacity, thread::kManagerTaskQueueCapacity, 1u}) {
    SCOPED_TRACE(capacity);
    VirtualTime time;
    IntQueue queue(capacity, time.clock);
    for (std::uint32_t i = 0; i < capacity; ++i) queue.push(static_cast<int>(i), 100);
    EXPECT_EQ(queue.getSize(), capacity);

    bool timedOut = false;
    std::thread pusher([&] {
      try {
        queue.push(-1, 100);
      } catch (const thread::TimeoutException&) {
        timedOut = true;
      }
    });
    time.fake->awaitWaiters(1);
    time.fake->advanceMs(99);
    EXPECT_EQ(time.fake->getWaiterCount(), 1);  // still waiting below the limit
    time.fake->advanceMs(1);
    pusher.join();
    EXPECT_TRUE(timedOut);

    EXPECT_EQ(queue.getSize(), capacity);
    for (std::uint32_t i = 0; i < capacity; ++i) EXPECT_EQ(queue.pop(), static_cast<int>(i));
    EXPECT_EQ(queue.getSize(), 0u);
  }
}

TEST(ThreadsafeBoundedQueue, APopFromAFullQueueWakesAWaitingPusher) {
  VirtualTime time;
  IntQueue queue(2, time.clock);
  queue.push(1, 0);
  queue.push(2, 0);
  std::thread pusher([&] { queue.push(3, 60000); });
  time.fake->awaitWaiters(1);
  EXPECT_EQ(queue.pop(), 1);
  pusher.join();  // stored without any time passing
  EXPECT_EQ(queue.pop(), 2);
  EXPECT_EQ(queue.pop(), 3);
}

TEST(ThreadsafeBoundedQueue, PopWaitsForAPush) {
  IntQueue queue(4);
  int popped = 0;
  std::thread consumer([&] { popped = queue.pop(); });
  queue.push(7, thread::kNoLimit);
  consumer.join();
  EXPECT_EQ(popped, 7);
}

TEST(ThreadsafeBoundedQueue, KeepsEachProducersOrderAcrossWrapsAndWaits) {
  constexpr int kProducers = 3;
  constexpr int kPerProducer = 2000;
  // The consumer takes one element at a time, or every queued one at once,
  // handing each over as the executor's runner does.
  for (const bool batches : {false, true}) {
    SCOPED_TRACE(batches ? "popAll" : "pop");
    IntQueue queue(5);  // small: producers keep waiting for room and the ring wraps
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&queue, p] {
        for (int i = 0; i < kPerProducer; ++i) queue.push(p * kPerProducer + i, thread::kNoLimit);
      });
    }
    std::vector<int> next(kProducers, 0);
    std::vector<int> batch;
    for (int n = 0; n < kProducers * kPerProducer;) {
      batch.clear();
      if (batches) {
        queue.popAll(batch);
      } else {
        batch.push_back(queue.pop());
      }
      for (const int value : batch) {
        if (batches) queue.handedOver();
        const int producer = value / kPerProducer;
        ASSERT_EQ(value % kPerProducer, next[producer]) << "producer " << producer;
        ++next[producer];
        ++n;
      }
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(queue.getSize(), 0u);
  }
}

TEST(ThreadsafeBoundedQueue, ABatchKeepsItsPlacesUntilEachElementIsHandedOver) {
  VirtualTime time;
  IntQueue queue(2, time.clock);
  queue.push(1, 0);
  queue.push(2, 0);
  std::vector<int> batch;
  queue.popAll(batch);
  EXPECT_EQ(batch, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.getSize(), 2u);
  EXPECT_THROW(queue.push(9, 0), thread::TimeoutException);  // still full

  std::thread pusher([&] { queue.push(3, 60000); });
  time.fake->awaitWaiters(1);
  queue.handedOver();
  pusher.join();  // woken by the place freed, without any time passing
  EXPECT_EQ(queue.getSize(), 2u);
  queue.handedOver();
  EXPECT_EQ(queue.getSize(), 1u);

  batch.clear();
  queue.popAll(batch);  // appends what came since, and keeps counting it
  EXPECT_EQ(batch, (std::vector<int>{3}));
  EXPECT_EQ(queue.getSize(), 1u);
  // Closing takes only the ring; the batch is the consumer's to abandon.
  EXPECT_EQ(queue.closeAndTakeAll(), std::vector<int>());
  EXPECT_EQ(queue.getSize(), 0u);
  EXPECT_THROW(queue.popAll(batch), thread::TaskExecutorStoppedException);
}

// tryPush never waits: each step below would hang if it did.
TEST(ThreadsafeBoundedQueue, TryPushStoresOnlyWhenThereIsRoomAndLeavesTheElementOtherwise) {
  thread::ThreadsafeBoundedQueue<std::shared_ptr<int>> queue(2);
  const auto tryPush = [&queue](int value) {
    auto element = std::make_shared<int>(value);
    const bool stored = queue.tryPush(element);
    // Taken when stored, left as it was when not.
    EXPECT_EQ(element == nullptr, stored) << value;
    if (element) {
      EXPECT_EQ(*element, value);
    }
    return stored;
  };
  EXPECT_TRUE(tryPush(1));
  EXPECT_TRUE(tryPush(2));
  EXPECT_FALSE(tryPush(3));  // full
  EXPECT_EQ(queue.getSize(), 2u);

  std::vector<std::shared_ptr<int>> batch;
  queue.popAll(batch);
  EXPECT_FALSE(tryPush(4));  // the batch still holds its places
  queue.handedOver();
  EXPECT_TRUE(tryPush(5));  // one place freed, however many were taken
  EXPECT_FALSE(tryPush(6));
  queue.handedOver();
  EXPECT_TRUE(tryPush(7));
  EXPECT_EQ(queue.getSize(), 2u);

  batch.clear();
  queue.popAll(batch);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(*batch[0], 5);
  EXPECT_EQ(*batch[1], 7);
  queue.close();
  auto refused = std::make_shared<int>(8);
  EXPECT_THROW(queue.tryPush(refused), thread::TaskExecutorStoppedException);
  EXPECT_TRUE(refused);
}

TEST(ThreadsafeBoundedQueue, TryPushMadeMakesTheElementOnlyWhenItIsStored) {
  IntQueue queue(2);
  int made = 0;
  const auto make = [&made] { return ++made * 10; };
  EXPECT_TRUE(queue.tryPushMade(make, false));
  EXPECT_TRUE(queue.tryPushMade(make, false));
  EXPECT_FALSE(queue.tryPushMade(make, false));  // full: nothing made
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(queue.tryPushMade(make, true));  // the consumer's own: past the capacity
  EXPECT_EQ(queue.getSize(), 3u);
  EXPECT_EQ(queue.pop(), 10);
  EXPECT_EQ(queue.pop(), 20);
  EXPECT_EQ(queue.pop(), 30);
  queue.close();
  EXPECT_THROW(queue.tryPushMade(make, false), thread::TaskExecutorStoppedException);
  EXPECT_THROW(queue.tryPushMade(make, true), thread::TaskExecutorStoppedException);
  EXPECT_EQ(made, 3);
}

// A sealed queue takes nothing more from other producers, so nothing they
// post lands behind the last element; the consumer's own posts still go in.
TEST(ThreadsafeBoundedQueue, ASealedQueueRefusesLaterPushesButTheConsumers) {
  VirtualTime time;
  IntQueue queue(1, time.clock);
  queue.push(1, 0);
  bool refused = false;
  std::thread waiting([&] {
    try {
      queue.push(2, 60000);
    } catch (const thread::TaskExecutorStoppedException&) {
      refused = true;
    }
  });
  time.fake->awaitWaiters(1);
  queue.sealWith(3);  // full, yet stored: a seal never waits
  waiting.join();
  EXPECT_TRUE(refused);  // the pusher waiting for room is refused, not stored behind it

  int element = 4;
  EXPECT_THROW(queue.push(4, 0), thread::TaskExecutorStoppedException);
  EXPECT_THROW(queue.tryPush(element), thread::TaskExecutorStoppedException);
  EXPECT_THROW(queue.tryPushMade([] { return 4; }, false), thread::TaskExecutorStoppedException);
  queue.pushFromConsumer(5);
  EXPECT_TRUE(queue.tryPushMade([] { return 6; }, true));
  EXPECT_FALSE(queue.isClosed());
  for (int expected : {1, 3, 5, 6}) EXPECT_EQ(queue.pop(), expected);

  queue.close();
  EXPECT_THROW(queue.sealWith(7), thread::TaskExecutorStoppedException);
}

TEST(ThreadsafeBoundedQueue, AClosedQueueRefusesPushesAndDrainsWhatItHeld) {
  IntQueue queue(3);
  queue.push(1, 0);
  queue.push(2, 0);
  queue.close();
  queue.close();  // again: nothing changes
  EXPECT_TRUE(queue.isClosed());
  EXPECT_THROW(queue.push(3, thread::kNoLimit), thread::TaskExecutorStoppedException);
  EXPECT_THROW(queue.pushFromConsumer(3), thread::TaskExecutorStoppedException);
  EXPECT_EQ(queue.pop(), 1);
  EXPECT_EQ(queue.pop(), 2);
  EXPECT_THROW(queue.pop(), thread::TaskExecutorStoppedException);
}

TEST(ThreadsafeBoundedQueue, ClosingReleasesWaitingPushersAndTheWaitingConsumer) {
  VirtualTime time;
  IntQueue full(1, time.clock);
  full.push(1, 0);
  bool refused = false;
  std::thread pusher([&] {
    try {
      full.push(2, 60000);
    } catch (const thread::TaskExecutorStoppedException&) {
      refused = true;
    }
  });
  time.fake->awaitWaiters(1);
  full.close();
  pusher.join();
  EXPECT_TRUE(refused);
  EXPECT_EQ(full.getSize(), 1u);

  IntQueue empty(1);
  bool ended = false;
  std::thread consumer([&] {
    try {
      empty.pop();
    } catch (const thread::TaskExecutorStoppedException&) {
      ended = true;
    }
  });
  empty.close();
  consumer.join();
  EXPECT_TRUE(ended);
}

TEST(ThreadsafeBoundedQueue, CloseAndTakeAllHandsOverWhatIsLeftInOrder) {
  IntQueue queue(3);
  queue.push(1, 0);
  queue.push(2, 0);
  EXPECT_EQ(queue.pop(), 1);
  queue.push(3, 0);
  queue.push(4, 0);  // wraps
  EXPECT_EQ(queue.closeAndTakeAll(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(queue.getSize(), 0u);
  EXPECT_THROW(queue.push(5, 0), thread::TaskExecutorStoppedException);
}

TEST(ThreadsafeBoundedQueue, TheConsumersOwnPushesNeverWaitAndKeepTheOrder) {
  VirtualTime time;
  IntQueue queue(2, time.clock);
  queue.push(1, 0);
  EXPECT_EQ(queue.pop(), 1);  // the ring's head is now mid-ring
  queue.push(2, 0);
  queue.push(3, 0);
  for (int i = 4; i <= 8; ++i) queue.pushFromConsumer(i);  // past the capacity
  EXPECT_EQ(queue.getSize(), 7u);
  EXPECT_THROW(queue.push(99, 0), thread::TimeoutException);  // ordinary pushes still wait

  for (int i = 2; i <= 7; ++i) EXPECT_EQ(queue.pop(), i);
  // Back below the capacity: room for ordinary pushes again.
  queue.push(9, 0);
  EXPECT_EQ(queue.pop(), 8);
  EXPECT_EQ(queue.pop(), 9);
}

TEST(ThreadsafeBoundedQueue, APoppedElementIsNoLongerHeldByTheQueue) {
  thread::ThreadsafeBoundedQueue<std::shared_ptr<int>> queue(4);
  auto secret = std::make_shared<int>(42);
  const std::weak_ptr<int> watch = secret;
  queue.push(std::move(secret), 0);
  queue.push(std::make_shared<int>(0), 0);  // later pushes do not overwrite its slot
  queue.pop().reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ThreadsafeBoundedQueue, ACapacityOfZeroIsRefused) {
  EXPECT_THROW(IntQueue(0), util::Exception);
}

}  // namespace

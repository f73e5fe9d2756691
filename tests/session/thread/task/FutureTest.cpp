// Futures: the value, the default after a wait step runs out (in virtual
// time), cancellation, a failed task, the synchronous mode, and the creator's
// shared condition.
#include "thread/task/Future.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "support/thread/FakeClock.h"
#include "util/Exception.h"

namespace {

using testing::HasSubstr;

// A creator of futures: one mutex and one condition for all of them, waits
// measured on a test clock.
struct Creator {
  std::shared_ptr<support::FakeClock> fake = support::FakeClock::create();
  thread::Mutex mutex;
  thread::ConditionVariable condition{support::FakeClock::clockOver(fake)};

  std::shared_ptr<thread::Future<int>> make(std::uint32_t stepMs = thread::kFutureWaitStepMs) {
    return std::make_shared<thread::Future<int>>(mutex, condition, stepMs);
  }
};

int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// getValue(-1) on another thread; `act` runs once that thread waits.
template <class Act>
int valueWhileWaiting(Creator& creator, thread::Future<int>& future, Act act) {
  int value = 0;
  std::thread waiter([&] { value = future.getValue(-1); });
  creator.fake->awaitWaiters(1);
  act();
  waiter.join();
  return value;
}

TEST(Future, ReturnsTheValueSetWhileItWaitsWithoutALine) {
  Creator creator;
  auto future = creator.make();
  testing::internal::CaptureStderr();
  const int value = valueWhileWaiting(creator, *future, [&] {
    creator.fake->advanceMs(5000);  // the task takes 5 s
    future->setValue(42);
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(future->isReady());
  EXPECT_EQ(future->getValue(-1), 42);  // and keeps it
}

TEST(Future, AWaitStepThatRunsOutGivesTheDefaultWithOneErrorLine) {
  for (const std::uint32_t step : {thread::kFutureWaitStepMs, 50u}) {
    SCOPED_TRACE(step);
    Creator creator;
    auto future = creator.make(step);
    testing::internal::CaptureStderr();
    const int value = valueWhileWaiting(creator, *future, [&] {
      creator.fake->advanceMs(step - 1);
      EXPECT_EQ(creator.fake->getWaiterCount(), 1);
      creator.fake->advanceMs(1);
    });
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, -1);
    EXPECT_EQ(lineCount(out), 1);
    EXPECT_THAT(out, HasSubstr("RedivoRod: Error: Future.h: "));
    EXPECT_THAT(out, HasSubstr(": getValue: TimeoutException: "));

    future->setValue(7);  // the late task stores a value nobody reads
    EXPECT_EQ(future->getValue(-1), 7);
  }
}

// Wakes the waiter through another future of the creator and lets it wait
// again.
void wakeThroughAnother(Creator& creator) {
  auto other = creator.make();
  const int reads = creator.fake->getReadCount();
  other->setValue(1);
  // Its wait ends with one reading and the next begins with another.
  while (creator.fake->getReadCount() < reads + 2) std::this_thread::yield();
  creator.fake->awaitWaiters(1);
}

TEST(Future, WakeUpsForOtherFuturesDoNotPutOffTheDeadline) {
  Creator creator;
  auto waited = creator.make();
  testing::internal::CaptureStderr();
  const int value = valueWhileWaiting(creator, *waited, [&] {
    // Another future of the creator is answered every second.
    for (int second = 1; second < 20; ++second) {
      creator.fake->advanceMs(1000);
      wakeThroughAnother(creator);
    }
    creator.fake->advanceMs(999);
    EXPECT_EQ(creator.fake->getWaiterCount(), 1);
    creator.fake->advanceMs(1);  // 20 s since the wait began
  });
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(value, -1);
  EXPECT_THAT(out, HasSubstr(": getValue: TimeoutException: "));
}

TEST(Future, AValueSetAfterAWakeUpForAnotherFutureIsStillTaken) {
  Creator creator;
  auto waited = creator.make(100);
  const int value = valueWhileWaiting(creator, *waited, [&] {
    creator.fake->advanceMs(60);
    wakeThroughAnother(creator);
    creator.fake->advanceMs(39);
    EXPECT_EQ(creator.fake->getWaiterCount(), 1);
    waited->setValue(2);
  });
  EXPECT_EQ(value, 2);
}

TEST(Future, ACancelledFutureGivesTheDefaultWithOneErrorLine) {
  Creator creator;
  // Cancelled before getValue: at once.
  auto early = creator.make();
  early->cancel();
  EXPECT_TRUE(early->isCancelled());
  testing::internal::CaptureStderr();
  EXPECT_EQ(early->getValue(-1), -1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineCount(out), 1);
  EXPECT_THAT(out, HasSubstr(": getValue: FutureCancelledException: "));
  EXPECT_THAT(out, HasSubstr(": waitUntilReady\n"));

  // Cancelled during the wait: the waiter is released without time passing.
  auto late = creator.make();
  testing::internal::CaptureStderr();
  EXPECT_EQ(valueWhileWaiting(creator, *late, [&] { late->cancel(); }), -1);
  out = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr("FutureCancelledException"));
}

// For a waiter that can ask elsewhere: only a cancellation is handed back,
// silently; every other settling is getValue's own.
TEST(Future, UnlessCancelledHandsBackOnlyACancellation) {
  const struct {
    const char* name;
    void (*settle)(thread::Future<int>&);
    bool answered;
    int value;
    int lines;
  } cases[] = {
      {"ready", [](thread::Future<int>& f) { f.setValue(42); }, true, 42, 0},
      {"cancelled", [](thread::Future<int>& f) { f.cancel(); }, false, 0, 0},
      {"failed", [](thread::Future<int>& f) { f.setFailed("Exception: x.cpp: 3: f"); }, true, -1,
       1},
      {"ready, then cancelled", [](thread::Future<int>& f) { f.setValue(7), f.cancel(); }, true, 7,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Creator creator;
    auto future = creator.make();
    c.settle(*future);
    int value = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(future->getValueUnlessCancelled(-1, &value), c.answered);
    EXPECT_EQ(lineCount(testing::internal::GetCapturedStderr()), c.lines);
    EXPECT_EQ(value, c.value);
  }
  // Cancelled while it waits: released at once, without time passing.
  Creator creator;
  auto future = creator.make();
  bool answered = true;
  int value = 0;
  std::thread waiter([&] { answered = future->getValueUnlessCancelled(-1, &value); });
  creator.fake->awaitWaiters(1);
  future->cancel();
  waiter.join();
  EXPECT_FALSE(answered);
}

TEST(Future, ReadyWinsOverCancelledAndFailed) {
  Creator creator;
  auto future = creator.make();
  future->setValue(5);
  future->cancel();
  future->setFailed("late failure");
  testing::internal::CaptureStderr();
  EXPECT_EQ(future->getValue(-1), 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Future, AFailedTaskReleasesTheWaiterWithTheDefaultAndItsReason) {
  Creator creator;
  auto future = creator.make();
  testing::internal::CaptureStderr();
  EXPECT_EQ(
      valueWhileWaiting(creator, *future, [&] { future->setFailed("Exception: x.cpp: 3: f"); }),
      -1);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineCount(out), 1);
  EXPECT_THAT(out, HasSubstr(": getValue: Exception: x.cpp: 3: f\n"));
  EXPECT_TRUE(future->hasFailed());
}

TEST(Future, ASynchronousFutureIsReadWithoutWaiting) {
  Creator creator;
  auto set = creator.make();
  set->setSynchronous();
  set->setValue(3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(set->getValue(-1), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Never set: the value cannot arrive any more, which is the caller's error.
  auto unset = creator.make();
  unset->setSynchronous();
  try {
    unset->getValue(-1);
    ADD_FAILURE() << "no exception";
  } catch (const thread::FutureCancelledException&) {
    ADD_FAILURE() << "wrong exception";
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getTypeName(), "Exception");
    EXPECT_EQ(e.getFunction(), "waitUntilReady");
  }
  // A synchronous cancelled future still gives its default.
  unset->cancel();
  testing::internal::CaptureStderr();
  EXPECT_EQ(unset->getValue(-1), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("FutureCancelledException"));
}

TEST(Future, WithoutAResultReportsHowItSettled) {
  struct Case {
    const char* name;
    void (*settle)(thread::Future<void>&);
    thread::FutureOutcome outcome;
  };
  const Case cases[] = {
      {"ready", [](thread::Future<void>& f) { f.setValue(); }, thread::FutureOutcome::kReady},
      {"failed", [](thread::Future<void>& f) { f.setFailed("boom"); },
       thread::FutureOutcome::kFailed},
      {"cancelled", [](thread::Future<void>& f) { f.cancel(); }, thread::FutureOutcome::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thread::Mutex mutex;
    thread::ConditionVariable condition;
    thread::Future<void> future(mutex, condition);
    // Settled before the wait and during it.
    c.settle(future);
    EXPECT_EQ(future.wait(), c.outcome);

    thread::Future<void> waited(mutex, condition);
    thread::FutureOutcome outcome = thread::FutureOutcome::kCancelled;
    bool waiting = false;
    std::thread waiter([&] {
      {
        thread::Lock lock(mutex);
        waiting = true;
      }
      outcome = waited.wait();
    });
    for (;;) {  // settle once the waiter has started (either order must work)
      {
        thread::Lock lock(mutex);
        if (waiting) break;
      }
      std::this_thread::yield();
    }
    c.settle(waited);
    waiter.join();
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(Future, WithoutAResultAndSynchronousRefusesToWaitForNothing) {
  thread::Mutex mutex;
  thread::ConditionVariable condition;
  thread::Future<void> future(mutex, condition);
  future.setSynchronous();
  EXPECT_THROW(future.wait(), util::Exception);
  future.setValue();
  EXPECT_EQ(future.wait(), thread::FutureOutcome::kReady);
}

}  // namespace

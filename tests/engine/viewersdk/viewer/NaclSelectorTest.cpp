// The viewer thread's semaphore and selector: counts, the limit, waits
// that take nothing, and select's result for every kind of readiness.
#include "viewersdk/viewer/NaclSelector.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>

#include "common/AssertionFailureException.h"
#include "viewersdk/viewer/NaclSemaphore.h"

namespace {

using qovviewersdk::NaclSelector;
using qovviewersdk::NaclSemaphore;

// Every semaphore shares this fixture's mutex; post() and count() hold it around the call, while
// the wait tests call the semaphore directly with it unlocked.
class SemaphoreFixture : public ::testing::Test {
 protected:
  SemaphoreFixture() { pthread_mutex_init(&mutex_, nullptr); }
  ~SemaphoreFixture() override { pthread_mutex_destroy(&mutex_); }

  // Posts n times under the mutex.
  void post(NaclSemaphore& semaphore, int n) {
    pthread_mutex_lock(&mutex_);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(semaphore.post());
    pthread_mutex_unlock(&mutex_);
  }
  int32_t count(NaclSemaphore& semaphore) {
    pthread_mutex_lock(&mutex_);
    const int32_t n = semaphore.count();
    pthread_mutex_unlock(&mutex_);
    return n;
  }

  pthread_mutex_t mutex_;
};

// The constructor checks its mutex and throws AssertionFailureException when given null.
TEST(NaclSemaphoreConstruction, NullMutexIsAFailedCheck) {
  EXPECT_THROW(NaclSemaphore semaphore(nullptr), qov::AssertionFailureException);
}

TEST_F(SemaphoreFixture, PostTakeAndClearCount) {
  NaclSemaphore semaphore(&mutex_);
  EXPECT_EQ(count(semaphore), 0);
  // take() on a zero count returns false and leaves the count at 0.
  EXPECT_FALSE(semaphore.take());
  post(semaphore, 3);
  EXPECT_EQ(count(semaphore), 3);
  EXPECT_TRUE(semaphore.take());
  EXPECT_EQ(count(semaphore), 2);
  semaphore.clear();
  EXPECT_EQ(count(semaphore), 0);
}

TEST_F(SemaphoreFixture, PostAtTheLargestCountFailsAndKeepsIt) {
  // The second argument is the starting count, so one post reaches INT32_MAX and the next is
  // refused without changing it.
  NaclSemaphore semaphore(&mutex_, INT32_MAX - 1);
  EXPECT_TRUE(semaphore.post());
  EXPECT_EQ(semaphore.count(), INT32_MAX);
  EXPECT_FALSE(semaphore.post());
  EXPECT_EQ(semaphore.count(), INT32_MAX);
}

// With a positive count, wait() and timedWait() return kSignalled and store the count without
// taking any of it: 2 posted, 2 seen, 2 left.
TEST_F(SemaphoreFixture, WaitsStoreTheCountWithoutTakingIt) {
  NaclSemaphore semaphore(&mutex_);
  post(semaphore, 2);
  int32_t seen = -1;
  EXPECT_EQ(semaphore.wait(&seen), NaclSemaphore::kSignalled);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(semaphore.timedWait(0, &seen), NaclSemaphore::kSignalled);
  EXPECT_EQ(semaphore.timedWait(50, &seen), NaclSemaphore::kSignalled);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(count(semaphore), 2);
}

TEST_F(SemaphoreFixture, BadArgumentsFail) {
  NaclSemaphore semaphore(&mutex_);
  int32_t seen = 0;
  // A null out-pointer or a negative timeout gives kFailed.
  EXPECT_EQ(semaphore.wait(nullptr), NaclSemaphore::kFailed);
  EXPECT_EQ(semaphore.timedWait(10, nullptr), NaclSemaphore::kFailed);
  EXPECT_EQ(semaphore.timedWait(-1, &seen), NaclSemaphore::kFailed);
}

TEST_F(SemaphoreFixture, TimedWaitOnZeroTimesOut) {
  NaclSemaphore semaphore(&mutex_);
  int32_t seen = -1;
  // With count 0, both a zero timeout and a 2 ms timeout end in kTimedOut and store 0.
  EXPECT_EQ(semaphore.timedWait(0, &seen), NaclSemaphore::kTimedOut);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(semaphore.timedWait(2, &seen), NaclSemaphore::kTimedOut);
  EXPECT_EQ(seen, 0);
}

// The result is a bit set: kReady when eventState and wanted share a bit, kMessagesQueued when the
// count is positive, kTimedOut when neither holds within the timeout, and kFailed for eventState
// -1; eventState 2 with wanted 3 and one post gives kReady | kMessagesQueued.
TEST_F(SemaphoreFixture, SelectAnswersByReadinessAndQueuedMessages) {
  struct Case {
    const char* what;
    int32_t eventState;
    int32_t wanted;
    int posted;
    int32_t timeoutMs;
    int result;
  };
  const Case cases[] = {
      {"no valid bearer handle", -1, 1, 1, -1, NaclSelector::kFailed},
      {"readable and read wanted, nothing queued", 1, 1, 0, -1, NaclSelector::kReady},
      {"readable and read wanted, messages queued", 1, 1, 2, -1,
       NaclSelector::kReady | NaclSelector::kMessagesQueued},
      {"writable and write wanted", 2, 2, 0, -1, NaclSelector::kReady},
      {"writable and both wanted, messages queued", 2, 3, 1, 0,
       NaclSelector::kReady | NaclSelector::kMessagesQueued},
      {"writable but only read wanted: waits, messages queued", 2, 1, 1, -1,
       NaclSelector::kMessagesQueued},
      {"not ready, messages queued, with a time-out", 0, 3, 3, 100, NaclSelector::kMessagesQueued},
      {"not ready, nothing queued, short time-out", 0, 1, 0, 1, NaclSelector::kTimedOut},
      {"not ready, nothing queued, polled", 0, 1, 0, 0, NaclSelector::kTimedOut},
      {"ready for nothing wanted", 3, 0, 0, 0, NaclSelector::kTimedOut},
  };
  // One selector serves every case, while each case gets a fresh semaphore.
  NaclSelector selector;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NaclSemaphore semaphore(&mutex_);
    post(semaphore, c.posted);
    EXPECT_EQ(selector.select(c.eventState, c.wanted, semaphore, c.timeoutMs), c.result);
    EXPECT_EQ(count(semaphore), c.posted) << "a wait takes no counts";
  }
}

}  // namespace

/*
 * Tests that the qov Mutex is recursive, that ScopedLock holds it exactly for its scope, and that
 * it serialises increments from three threads.
 */
#include "common/Mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "common/ScopedLock.h"

namespace {

// Whether another thread could take `mutex` right now (without blocking).
bool freeForOtherThread(qov::Mutex& mutex) {
  bool acquired = false;
  std::thread other([&] {
    // Tried from a separate thread because the mutex is recursive: a trylock by the holder itself
    // would succeed.
    int rc = pthread_mutex_trylock(mutex.handle());
    if (rc == 0) {
      acquired = true;
      pthread_mutex_unlock(mutex.handle());
    } else {
      // Any failure other than EBUSY is itself a test failure.
      EXPECT_EQ(rc, EBUSY);
    }
  });
  other.join();
  return acquired;
}

TEST(MutexTest, HolderRelocksAndOthersWaitForMatchingUnlocks) {
  qov::Mutex mutex;
  mutex.lock();
  mutex.lock();  // would deadlock if not recursive
  EXPECT_FALSE(freeForOtherThread(mutex));
  mutex.unlock();
  EXPECT_FALSE(freeForOtherThread(mutex));
  mutex.unlock();
  EXPECT_TRUE(freeForOtherThread(mutex));
}

TEST(MutexTest, ScopedLockHoldsForItsLifetime) {
  qov::Mutex mutex;
  {
    qov::ScopedLock hold(mutex);
    EXPECT_FALSE(freeForOtherThread(mutex));
  }
  EXPECT_TRUE(freeForOtherThread(mutex));
}

TEST(MutexTest, SerialisesIncrementsFromSeveralThreads) {
  qov::Mutex mutex;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      qov::ScopedLock hold(mutex);
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  // Three threads times 10000 increments; a lost update would leave fewer.
  EXPECT_EQ(counter, 30000);
}

}  // namespace

/*
 * Tests the recursive thread::Mutex and the ReadWriteLock built on it by asking another thread,
 * through pthread_mutex_trylock, whether the platform mutex can be taken. freeForOthers gives back
 * at once any lock it gets, so probing leaves the mutex as it was. Copies of a Mutex or of a
 * ReadWriteLock share one platform mutex.
 */
#include "thread/Mutex.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "thread/Lock.h"
#include "thread/ReadWriteLock.h"

namespace {

// Whether another thread could take `mutex` right now.
bool freeForOthers(const thread::Mutex& mutex) {
  // Starts at -1 so a result that is never written fails the check below. trylock gives 0 when it
  // takes the mutex and EBUSY when the mutex is held.
  int result = -1;
  // The probe must run on another thread: the mutex is recursive, so a trylock from the holder
  // would succeed.
  std::thread other([&] {
    pthread_mutex_t* platform = mutex.getPlatformMutex().getPlatformMutex();
    result = pthread_mutex_trylock(platform);
    if (result == 0) pthread_mutex_unlock(platform);
  });
  other.join();
  EXPECT_TRUE(result == 0 || result == EBUSY) << result;
  return result == 0;
}

TEST(Mutex, HolderLocksAgainAndOthersWaitForTheLastUnlock) {
  thread::Mutex mutex;
  mutex.lock();
  mutex.lock();  // recursive: does not block
  EXPECT_FALSE(freeForOthers(mutex));
  mutex.unlock();
  EXPECT_FALSE(freeForOthers(mutex));
  mutex.unlock();
  EXPECT_TRUE(freeForOthers(mutex));
}

TEST(Mutex, CopiesShareOnePlatformMutex) {
  thread::Mutex original;
  thread::Mutex copy = original;
  EXPECT_EQ(&copy.getPlatformMutex(), &original.getPlatformMutex());
  {
    thread::Lock lock(copy);
    EXPECT_FALSE(freeForOthers(original));
  }
  EXPECT_TRUE(freeForOthers(original));
}

TEST(Mutex, LockIsScoped) {
  thread::Mutex mutex;
  {
    thread::Lock outer(mutex);
    thread::Lock inner(mutex);
    EXPECT_FALSE(freeForOthers(mutex));
  }
  EXPECT_TRUE(freeForOthers(mutex));
}

TEST(ReadWriteLock, BothSidesAreOneMutexSoReadersExcludeEveryone) {
  thread::ReadWriteLock lock;
  EXPECT_EQ(&lock.getReadLockable(), &lock.getWriteLockable());

  auto& side = dynamic_cast<thread::Mutex&>(lock.getReadLockable());
  {
    thread::Lock reader(lock.getReadLockable());
    EXPECT_FALSE(freeForOthers(side));                // another reader or a writer waits
    thread::Lock writerToo(lock.getWriteLockable());  // the holder may take both sides
  }
  EXPECT_TRUE(freeForOthers(side));

  thread::ReadWriteLock copy = lock;
  EXPECT_EQ(&copy.getWriteLockable(), &lock.getWriteLockable());
}

}  // namespace

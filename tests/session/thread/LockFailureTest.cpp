// Failures inside destructors are written as diagnostic lines, never thrown.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "thread/Lock.h"
#include "thread/Mutex.h"
#include "thread/Unlock.h"
#include "util/Exception.h"

namespace {

// A Lockable whose next lock or unlock fails as told.
class FailingLockable : public thread::Lockable {
 public:
  // Selects what fail() raises: nothing, a util::Exception or a std::runtime_error, so the
  // destructors are tested with both a library exception and a standard one.
  enum Failure { kNone, kUtilException, kStdException };

  void lock() override { fail(lockFailure); }
  void unlock() override { fail(unlockFailure); }

  Failure lockFailure = kNone;
  Failure unlockFailure = kNone;

 private:
  static void fail(Failure failure) {
    if (failure == kUtilException) throw util::Exception("src/Platform.cpp", 12, "unlock");
    if (failure == kStdException) throw std::runtime_error("platform gone");
  }
};

// Counts newline characters, so one diagnostic line ending in '\n' gives 1 and any extra line
// raises the count.
int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(LockDestructor, FailedUnlockWritesOneLineAndDoesNotThrow) {
  struct Case {
    FailingLockable::Failure failure;
    const char* message;
  };
  // A util::Exception is written with its full what() text after the destructor's name, a standard
  // exception with its message alone.
  const Case cases[] = {
      {FailingLockable::kUtilException, ": ~Lock: Exception: Platform.cpp: 12: unlock\n"},
      {FailingLockable::kStdException, ": ~Lock: platform gone\n"},
  };
  for (const Case& c : cases) {
    FailingLockable lockable;
    testing::internal::CaptureStderr();
    {
      thread::Lock lock(lockable);
      // Set only after the Lock constructor has locked, so the lock succeeds and only the unlock
      // inside ~Lock fails.
      lockable.unlockFailure = c.failure;
    }
    const std::string out = testing::internal::GetCapturedStderr();
    // rfind at 0 checks that the line starts with the prefix and the file name of the failing
    // destructor's source.
    EXPECT_EQ(out.rfind("RedivoRod: Error: Lock.cpp: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(lineCount(out), 1) << out;
  }
}

TEST(UnlockDestructor, FailedRelockWritesOneLineAndDoesNotThrow) {
  FailingLockable lockable;
  testing::internal::CaptureStderr();
  {
    thread::Unlock unlock(lockable);
    // Set after construction so the unlock done by the Unlock constructor succeeds and only the
    // relock inside ~Unlock fails.
    lockable.lockFailure = FailingLockable::kUtilException;
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("RedivoRod: Error: Unlock.cpp: ", 0), 0u) << out;
  EXPECT_NE(out.find(": ~Unlock: Exception: Platform.cpp: 12: unlock\n"), std::string::npos) << out;
  EXPECT_EQ(lineCount(out), 1);
}

TEST(UnlockDestructor, ReleasesAndRetakesTheLock) {
  thread::Mutex mutex;
  thread::Lock lock(mutex);
  {
    thread::Unlock unlock(mutex);
    // Not held here: unlocking again would be refused by the platform.
    EXPECT_THROW(mutex.unlock(), util::Exception);
  }
  // Held again; the Lock releases it at the end.
}

TEST(MutexDestructor, FailureIsWrittenWithTheResultCode) {
  testing::internal::CaptureStderr();
  {
    thread::Mutex mutex;
    mutex.lock();  // destroying a locked mutex is refused by the platform
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("RedivoRod: Error: Mutex.cpp: ", 0), 0u) << out;
  EXPECT_NE(out.find(": ~Mutex: 16\n"), std::string::npos) << out;  // EBUSY
}

}  // namespace

// Failure paths of the lock primitives. Kept out of the threaded suite:
// unlocking a mutex the thread does not hold is exactly what ThreadSanitizer
// reports.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/AssertionFailureException.h"
#include "common/Mutex.h"
#include "common/ScopedLock.h"
#include "support/plat/StderrCapture.h"

namespace {

TEST(LockChecksTest, UnlockWithoutHoldingWritesErrorLineAndThrows) {
  qov::Mutex mutex;
  std::string what;
  std::string err = support::captureStderr([&] {
    try {
      mutex.unlock();
    } catch (const qov::AssertionFailureException& e) {
      what = e.what();
    }
  });
  EXPECT_EQ(err, support::throwingCheckLine("Mutex.cpp", 44, "unlock"));
  // "<source path>: 44: unlock"
  const std::string tail = "/Mutex.cpp: 44: unlock";
  ASSERT_GE(what.size(), tail.size());
  EXPECT_EQ(what.substr(what.size() - tail.size()), tail);
}

TEST(LockChecksTest, ScopedLockReleasesWhenExceptionLeavesScope) {
  qov::Mutex mutex;
  try {
    qov::ScopedLock hold(mutex);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  // Not held any more: a further unlock is a failed check.
  std::string err =
      support::captureStderr([&] { EXPECT_THROW(mutex.unlock(), qov::AssertionFailureException); });
  EXPECT_EQ(err, support::throwingCheckLine("Mutex.cpp", 44, "unlock"));
}

TEST(LockChecksTest, ScopedLockReleasesEveryNestedHold) {
  qov::Mutex mutex;
  {
    qov::ScopedLock outer(mutex);
    qov::ScopedLock inner(mutex);
  }
  std::string err =
      support::captureStderr([&] { EXPECT_THROW(mutex.unlock(), qov::AssertionFailureException); });
  EXPECT_EQ(err, support::throwingCheckLine("Mutex.cpp", 44, "unlock"));
}

}  // namespace

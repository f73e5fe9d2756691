/*
 * Checks that each thread exception is caught through util::Exception and that what() joins the
 * type name, the source path cut to its file name, the line and the function with ": ". It also
 * checks that getTypeName is the start of that text. A second test shows that util::Assertion
 * passes through a handler for util::Exception.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "thread/FutureCancelledException.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/TimeoutException.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

struct TypeCase {
  std::function<void()> raise;
  const char* text;
};

TEST(ThreadExceptions, AreCaughtAsUtilExceptionAndNameTheirType) {
  const TypeCase cases[] = {
      {[] { throw thread::TimeoutException("s/thread/posix/ConditionVariable.cpp", 80, "wait"); },
       "TimeoutException: ConditionVariable.cpp: 80: wait"},
      {[] { throw thread::TaskExecutorStoppedException("s/task/ThrowingTask.h", 20, "run"); },
       "TaskExecutorStoppedException: ThrowingTask.h: 20: run"},
      {[] { throw thread::FutureCancelledException("s/task/Future.h", 99, "waitUntilReady"); },
       "FutureCancelledException: Future.h: 99: waitUntilReady"},
      {[] { throw util::Exception("s/thread/Thread.cpp", 5, "join"); },
       "Exception: Thread.cpp: 5: join"},
  };
  for (const TypeCase& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown for " << c.text;
    } catch (const util::Exception& e) {
      EXPECT_STREQ(e.what(), c.text);
      // rfind with start 0 can match only at position 0, so this checks that the text begins with
      // the type name and ": ", such as "TimeoutException: ".
      EXPECT_EQ(std::string(c.text).rfind(e.getTypeName() + ": ", 0), 0u);
    }
  }
}

TEST(ThreadExceptions, UtilExceptionHandlerLetsAssertionPass) {
  EXPECT_THROW(
      {
        try {
          throw util::Assertion("a.cpp", 1, "release");
        } catch (const util::Exception&) {
        }
      },
      util::Assertion);
}

}  // namespace

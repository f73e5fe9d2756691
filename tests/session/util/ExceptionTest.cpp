/*
 * Checks util::Exception and util::Assertion. The text from what() is the dynamic type name, the
 * path's base name, the line and the function, joined by colon-space, and it stays at one address
 * across calls. The tests also check that a util::Exception handler does not catch an Assertion
 * and that UTIL_THROW records the throwing file and function. They check that UTIL_CHECK throws an
 * Assertion only on a false condition, and that UTIL_FATAL_CHECK aborts with the standard assert
 * message.
 */
#include "util/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/Assertion.h"
#include "util/Log.h"

namespace {

TEST(Exception, TextIsTypeBaseNameLineAndFunction) {
  const util::Exception e("session/thread/posix/Thread.cpp", 57, "start");
  // Only the text after the last slash of the path appears in what(), while getPath() keeps the
  // full path.
  EXPECT_STREQ(e.what(), "Exception: Thread.cpp: 57: start");
  EXPECT_EQ(e.getTypeName(), "Exception");
  EXPECT_EQ(e.getPath(), "session/thread/posix/Thread.cpp");
  EXPECT_EQ(e.getLine(), 57);
  EXPECT_EQ(e.getFunction(), "start");

  const util::Assertion a("/x/RefCount.cpp", 12, "release");
  EXPECT_STREQ(a.what(), "Assertion: RefCount.cpp: 12: release");
  EXPECT_EQ(a.getTypeName(), "Assertion");
}

TEST(Exception, WhatIsStableAndOutlivesLaterCalls) {
  const util::Exception e("a/b/Clock.cpp", 9, "getCurrentTime");
  // what() must return one stable buffer: the second call gives the same pointer and leaves the
  // first text readable.
  const char* first = e.what();
  const std::string copy = first;
  const char* second = e.what();
  EXPECT_EQ(first, second);
  EXPECT_EQ(copy, first);  // still readable after the second call
  EXPECT_EQ(copy, "Exception: Clock.cpp: 9: getCurrentTime");
}

class DerivedException : public util::Exception {
 public:
  using util::Exception::Exception;
  // Overriding getTypeName changes the prefix of what(), even when what() is read through the
  // std::exception base.
  std::string getTypeName() const override { return "DerivedException"; }
};

TEST(Exception, TextUsesTheDynamicTypeName) {
  try {
    throw DerivedException("p/q.cpp", 3, "wait");
  } catch (const util::Exception& e) {
    EXPECT_STREQ(e.what(), "DerivedException: q.cpp: 3: wait");
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "DerivedException: q.cpp: 3: wait");
  }
}

TEST(Exception, AssertionIsNotCaughtAsException) {
  bool caughtAsException = false;
  bool caughtAsAssertion = false;
  // The inner handler for util::Exception must not match, so the Assertion reaches the outer
  // handler.
  try {
    try {
      throw util::Assertion("f.cpp", 1, "operator->");
    } catch (const util::Exception&) {
      caughtAsException = true;
    }
  } catch (const util::Assertion&) {
    caughtAsAssertion = true;
  }
  EXPECT_FALSE(caughtAsException);
  EXPECT_TRUE(caughtAsAssertion);
}

TEST(Exception, ThrowMacroRecordsTheSite) {
  try {
    UTIL_THROW(util::Exception);
  } catch (const util::Exception& e) {
    EXPECT_EQ(util::getBaseName(e.getPath()), "ExceptionTest.cpp");
    // TestBody is the gtest method that holds the test's code, which is where the macro expands.
    EXPECT_EQ(e.getFunction(), "TestBody");
  }
}

TEST(Exception, CheckMacroThrowsAssertionOnlyWhenFalse) {
  EXPECT_NO_THROW(UTIL_CHECK(1 + 1 == 2));
  EXPECT_THROW(UTIL_CHECK(1 + 1 == 3), util::Assertion);
}

TEST(FatalCheckDeathTest, PrintsTheStandardAssertionMessageAndAborts) {
  const int answer = 41;
  // The condition's own source text appears in the abort message.
  EXPECT_DEATH(UTIL_FATAL_CHECK(answer == 42), "Assertion `answer == 42' failed");
}

}  // namespace

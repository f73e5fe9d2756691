/*
 * Tests the assertion helpers: trimming a path to its file name, building a log format, the
 * exception's text, and QOV_CHECK, which on a false condition writes one error line to stderr and
 * then throws AssertionFailureException.
 */
#include "common/AssertionFailureException.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plat/StderrCapture.h"

namespace {

TEST(FileNameFromPathTest, ReturnsTheTextAfterTheLastSlash) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a/b/c", "c"}, {"abc", "abc"}, {"a/b/", "a/b/"}, {"", ""}, {"/x", "x"}, {"/", "/"},
  };
  // A trailing slash leaves nothing after it, so "a/b/" and "/" come back whole instead of as an
  // empty name.
  for (const Case& c : cases) EXPECT_STREQ(qov::fileNameFromPath(c.path), c.expected) << c.path;
}

TEST(MakeLogFormatTest, PrefixesTheFiveFieldsAndEndsTheLine) {
  // The result is a new[] array, so each call is paired with delete[].
  char* format = qov::makeLogFormat("%d");
  EXPECT_STREQ(format, "%s: %s: %s: %d: %s: %d\n");
  delete[] format;
  format = qov::makeLogFormat("%s");
  EXPECT_STREQ(format, "%s: %s: %s: %d: %s: %s\n");
  delete[] format;
}

TEST(AssertionFailureExceptionTest, TextIsPathLineAndFunction) {
  qov::AssertionFailureException e("deps/common/thread/unix/Mutex", 37, "lock");
  EXPECT_STREQ(e.what(), "deps/common/thread/unix/Mutex: 37: lock");
  const std::exception& base = e;  // a standard exception, unlike plat::Exception
  EXPECT_STREQ(base.what(), "deps/common/thread/unix/Mutex: 37: lock");
}

int checkLine = 0;
void failingCheck(int value) {
  // Recorded from __LINE__ so the expected output still matches the check on the next line if
  // lines move.
  checkLine = __LINE__ + 1;
  QOV_CHECK(value > 0);
}

TEST(ThrowingCheckTest, WritesOneErrorLineThenThrows) {
  std::string what;
  std::string err = support::captureStderr([&] {
    try {
      failingCheck(0);
    } catch (const qov::AssertionFailureException& e) {
      what = e.what();
    }
  });
  // The stderr line names only the file, while what() below keeps the full __FILE__ path.
  EXPECT_EQ(err, support::throwingCheckLine("AssertionFailureExceptionTest.cpp", checkLine,
                                            "failingCheck"));
  EXPECT_EQ(what, std::string(__FILE__) + ": " + std::to_string(checkLine) + ": failingCheck");
}

TEST(ThrowingCheckTest, PassingCheckIsSilent) {
  std::string err = support::captureStderr([] { failingCheck(1); });
  EXPECT_EQ(err, "");
}

TEST(ThrowingCheckTest, ReportOnlyLineForDestructors) {
  // writeErrorLine only reports: it trims the path to the file name and writes the line without
  // throwing.
  std::string err = support::captureStderr(
      [] { qov::writeErrorLine("x/ConditionVariable.cpp", 22, "~ConditionVariable", "16"); });
  EXPECT_EQ(err, "QovViewerSDK: Error: ConditionVariable.cpp: 22: ~ConditionVariable: 16\n");
}

}  // namespace

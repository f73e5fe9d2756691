/*
 * Checks the log helpers. getBaseName trims a path to its last part, and buildLogFormat puts a
 * fixed six-field prefix before the message's format. buildExceptionText joins an exception's
 * parts. writeLogLine and UTIL_LOG each write one line to stderr with tag, level, base name, line,
 * function and message.
 */
#include "util/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BaseNameCase {
  const char* path;
  const char* expected;
};

// A path ending in a slash, or the lone root, is returned whole because nothing follows its last
// slash; with a double slash only the part after the last one is kept.
TEST(GetBaseName, KeepsWhatFollowsTheLastSlash) {
  const BaseNameCase cases[] = {
      {"", ""},
      {"Thread.cpp", "Thread.cpp"},
      {"session/thread/", "session/thread/"},
      {"/", "/"},
      {"/Mutex.cpp", "Mutex.cpp"},
      {"session/thread/posix/ConditionVariable.cpp", "ConditionVariable.cpp"},
      {"a//b.tar.gz", "b.tar.gz"},
  };
  for (const BaseNameCase& c : cases) {
    EXPECT_EQ(util::getBaseName(c.path), c.expected) << "path \"" << c.path << "\"";
  }
}

TEST(BuildLogFormat, PrefixThenMessageFormatThenLineFeed) {
  // The fields are tag, level, file, line as %d and function, followed by the caller's message
  // format and a line feed.
  EXPECT_EQ(util::buildLogFormat("%d"), "%s: %s: %s: %d: %s: %d\n");
  EXPECT_EQ(util::buildLogFormat("%s"), "%s: %s: %s: %d: %s: %s\n");
  EXPECT_EQ(util::buildLogFormat(""), "%s: %s: %s: %d: %s: \n");
}

TEST(BuildExceptionText, JoinsTypeBaseNameLineAndFunction) {
  EXPECT_EQ(util::buildExceptionText("TimeoutException", "src/thread/posix/ConditionVariable.cpp",
                                     87, "wait"),
            "TimeoutException: ConditionVariable.cpp: 87: wait");
  // Empty parts still keep every separator.
  EXPECT_EQ(util::buildExceptionText("Exception", "", 0, ""), "Exception: : 0: ");
}

TEST(WriteLogLine, WritesOneLineWithTagLevelSiteAndMessage) {
  testing::internal::CaptureStderr();
  util::writeLogLine(util::kTagSession, util::kLevelError, "src/thread/Lock.cpp", 42, "~Lock",
                     "Exception: Mutex.cpp: 30: unlock");
  // An integer message is written in decimal, and a null string message is written as empty text.
  util::writeLogLine(util::kTagApplication, util::kLevelLog, "Mutex.cpp", 7, "~Mutex", 16);
  util::writeLogLine(util::kTagSession, util::kLevelError, "a/b.cpp", 1, "f",
                     static_cast<const char*>(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "RedivoRod: Error: Lock.cpp: 42: ~Lock: Exception: Mutex.cpp: 30: unlock\n"
            "Tolvane: Log: Mutex.cpp: 7: ~Mutex: 16\n"
            "RedivoRod: Error: b.cpp: 1: f: \n");
}

TEST(WriteLogLine, PercentSignsInTheMessageAreNotInterpreted) {
  testing::internal::CaptureStderr();
  // The message is passed as an argument, not as the format, so %s, %d and %n appear exactly as
  // written.
  util::writeLogLine(util::kTagSession, util::kLevelLog, "x.cpp", 3, "run", "100%s %d %n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RedivoRod: Log: x.cpp: 3: run: 100%s %d %n\n");
}

TEST(UtilLog, NamesTheCallingSite) {
  testing::internal::CaptureStderr();
  // UTIL_LOG records the number of the line after this one, where it is called.
  const int line = __LINE__ + 1;
  UTIL_LOG(util::kTagSession, util::kLevelLog, "hello");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "RedivoRod: Log: LogTest.cpp: " + std::to_string(line) + ": TestBody: hello\n");
}

}  // namespace

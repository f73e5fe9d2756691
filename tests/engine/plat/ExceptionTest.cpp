/*
 * Tests plat::Exception and its subclasses, the bounded text helpers, and the fatal and warning
 * checks. Exception messages live in the object and are cut at 255 characters. AssertionFail keeps
 * the expression, file and line and can have a reason appended; SystemException adds the strerror
 * text and the errno number. Death tests match the exact stderr text and the SIGABRT of failed
 * checks. Warning tests show that a failed warning logs one line through the default logger and
 * returns even when the logger throws.
 */
#include "plat/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "plat/BoundedString.h"
#include "support/plat/CapturingLogger.h"
#include "support/plat/StderrCapture.h"

namespace {

using support::CapturingLogger;
using support::LogLine;
using support::ScopedDefaultLogger;
using testing::ElementsAre;

TEST(ExceptionTest, KeepsFirst255CharactersOfLongText) {
  std::string text(300, 'x');
  plat::Exception e(text.c_str());
  EXPECT_EQ(std::string(e.what()), text.substr(0, 255));
  plat::Exception copy = e;  // copies are whole values
  EXPECT_EQ(std::string(copy.what()), text.substr(0, 255));
  // Distinct what() pointers show that each copy holds its own text rather than pointing into the
  // original.
  EXPECT_NE(copy.what(), e.what());
}

TEST(ExceptionTest, FixedAndFormattedMessages) {
  struct Case {
    plat::Exception e;
    const char* expected;
  } cases[] = {
      {plat::Exception(), ""},
      {plat::Exception(nullptr), ""},
      {plat::Exception("plain"), "plain"},
      {plat::ExceptionFmt("Maximum buffer size %d reached", 4194304),
       "Maximum buffer size 4194304 reached"},
      {plat::TimedOut(), "Timed out"},
      {plat::AssertionFail("0", "a/b/CConnection", 137),
       "Assertion '0' failed at a/b/CConnection:137"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.e.what(), c.expected);
}

TEST(ExceptionTest, FormattedMessageIsCutAt255) {
  std::string arg(400, 'y');
  plat::ExceptionFmt e("<%s>", arg.c_str());
  // The 255-character cap leaves "<" and 254 y's, so the closing ">" is lost.
  EXPECT_EQ(std::string(e.what()), "<" + arg.substr(0, 254));
}

TEST(ExceptionTest, AppendDetailAddsAReason) {
  plat::AssertionFail failure("0", "src/CConnection", 137);
  // appendDetail returns the object itself and adds ": " plus the formatted reason after the
  // location. The expression, file and line stay unchanged.
  EXPECT_EQ(&failure.appendDetail("%s", "CConnection::processMsg: invalid state"), &failure);
  EXPECT_STREQ(failure.what(),
               "Assertion '0' failed at src/CConnection:137: "
               "CConnection::processMsg: invalid state");
  EXPECT_STREQ(failure.expression(), "0");
  EXPECT_STREQ(failure.file(), "src/CConnection");
  EXPECT_EQ(failure.line(), 137);
  std::string longReason(300, 'r');
  failure.appendDetail("%s", longReason.c_str());
  // An over-long reason is cut so the whole message stays at the 255-character cap.
  EXPECT_EQ(strlen(failure.what()), 255u);
}

TEST(ExceptionTest, SystemExceptionText) {
  const std::string eperm = strerror(EPERM);
  plat::SystemException withText("nacl_irt_random get_random_bytes failed", EPERM);
  // The text is the given text, then ": ", then strerror, then the number in parentheses. With
  // empty text, both the prefix and the separator are dropped.
  EXPECT_EQ(std::string(withText.what()), "nacl_irt_random get_random_bytes failed: " + eperm +
                                              " (" + std::to_string(EPERM) + ")");
  EXPECT_EQ(withText.err(), EPERM);
  plat::SystemException bare("", EINTR);
  EXPECT_EQ(std::string(bare.what()),
            std::string(strerror(EINTR)) + " (" + std::to_string(EINTR) + ")");
}

TEST(ExceptionTest, IsNotAStandardException) {
  // Catch-all code must catch both roots separately.
  static_assert(!std::is_base_of<std::exception, plat::Exception>::value, "separate root");
  static_assert(std::is_base_of<plat::Exception, plat::AssertionFail>::value, "");
}

// --- bounded text functions -------------------------------------------------

TEST(BoundedStringTest, AppendString) {
  struct Case {
    const char* initial;
    size_t size;
    const char* source;
    long length;
    const char* expected;
  } cases[] = {
      {"", 16, "abcdef", 3, "abc"},    {"x", 16, "abcdef", -1, "xabcdef"},
      {"x", 16, "ab\0cd", 5, "xab"},  // stops at the source's NUL
      {"x", 16, nullptr, 4, "x"},      {"x", 16, "abc", 0, "x"},
      {"xy", 5, "abcdef", -1, "xyab"},  // cut to the room left
      {"xyzw", 5, "abc", -1, "xyzw"},   // full: nothing appended
      {"", 1, "abc", -1, ""},
  };
  // Each buffer is 32 bytes, but only size is passed, so the room left is size - 1 - current
  // length; "xy" in 5 bytes therefore takes 2 more characters.
  for (const Case& c : cases) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%s", c.initial);
    plat::appendString(buf, c.size, c.source, c.length);
    EXPECT_STREQ(buf, c.expected) << c.initial << " + " << (c.source ? c.source : "<null>");
  }
}

TEST(BoundedStringTest, NoRoomNeverWritesOutside) {
  // An unterminated buffer: nothing is appended, its last byte becomes NUL
  // and the bytes around it are untouched.
  char guard[12];
  memset(guard, '#', sizeof(guard));
  char* buf = guard + 4;  // 4 bytes, no NUL
  plat::appendString(buf, 4, "abc");
  // Index 7 is buf[3], the last byte of the 4-byte buffer, now NUL; every other byte stays '#'.
  EXPECT_EQ(std::string(guard, 12), std::string("#######\0####", 12));
  plat::appendChars(buf, 4, 'z', 10);
  plat::appendFormat(buf, 4, "%d", 12345);
  EXPECT_EQ(std::string(guard, 12), std::string("#######\0####", 12));
  plat::appendString(buf, 0, "abc");  // a zero-size buffer is left alone
  // buf still holds "###" and the NUL set by the first call.
  EXPECT_STREQ(buf, "###");
}

TEST(BoundedStringTest, AppendFormatAndChars) {
  char buf[8] = "ab";
  // "42-xyz" needs 6 characters, but only 5 remain after "ab" in 8 bytes, so the formatted text is
  // cut to "42-xy".
  plat::appendFormat(buf, sizeof(buf), "%d-%s", 42, "xyz");
  EXPECT_STREQ(buf, "ab42-xy");
  char chars[8] = "a";
  plat::appendChars(chars, sizeof(chars), '.', 3);
  EXPECT_STREQ(chars, "a...");
  // Only 3 of the 100 fit after "a..." in 8 bytes, and the following call then finds no room at
  // all.
  plat::appendChars(chars, sizeof(chars), '!', 100);
  EXPECT_STREQ(chars, "a...!!!");
  plat::appendChars(chars, sizeof(chars), '?', 1);
  EXPECT_STREQ(chars, "a...!!!");
}

TEST(BoundedStringTest, StringLength) {
  EXPECT_EQ(plat::stringLength(""), 0u);
  EXPECT_EQ(plat::stringLength("abc"), 3u);
  EXPECT_EQ(plat::stringLength(nullptr), 0u);
  // The limit is 2^30 - 1.
  EXPECT_EQ(plat::kMaxStringLength, (1u << 30) - 1);
}

// --- failed checks ----------------------------------------------------------

// Echoes each log line to stderr so a death test can see what was logged
// and in which order.
class EchoLogger : public plat::Logger {
 public:
  // Prefixes each line with LOG, the level and the source, so the expected stderr text can match
  // logged lines and their order exactly.
  void write(int level, const char* source, const char* format, va_list args) override
      __attribute__((format(printf, 4, 0))) {
    fprintf(stderr, "LOG %d %s: ", level, source);
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
  }
};

TEST(FatalCheckDeathTest, PrintsExactMessageAndAborts) {
  // A failed PLAT_ASSERT must end the process with SIGABRT. The expected output is built from the
  // expression text and this file's name.
  EXPECT_EXIT(PLAT_ASSERT(1 == 2), testing::KilledBySignal(SIGABRT),
              support::fatalCheckOutput("1 == 2", "ExceptionTest.cpp"));
}

TEST(FatalCheckDeathTest, ReasonFollowsTheLocation) {
  EXPECT_EXIT(PLAT_ASSERT_MSG(false, "CConnection::processMsg: %s", "invalid state"),
              testing::KilledBySignal(SIGABRT),
              support::fatalCheckOutput("false", "ExceptionTest.cpp",
                                        "CConnection::processMsg: invalid state"));
}

TEST(FatalCheckDeathTest, ReportsFixedLocation) {
  EXPECT_EXIT(plat::reportAssertionFailure(plat::AssertionFail("findLen", "lib/DString", 93)),
              testing::KilledBySignal(SIGABRT),
              support::fatalCheckOutput("findLen", "DString", nullptr, 93));
}

// The exact expected text fixes the order: the message goes to stderr first, then the same text is
// logged at level 0 with source Assertion, and only then does the process abort.
TEST(FatalCheckDeathTest, WritesStderrBeforeLoggingThroughAssertion) {
  EchoLogger echo;
  const std::string line = "Assertion 'x' failed at dir/File:7";
  EXPECT_EXIT(
      {
        plat::setThreadDefaultLogger(&echo);
        plat::reportAssertionFailure(plat::AssertionFail("x", "dir/File", 7));
      },
      testing::KilledBySignal(SIGABRT), testing::Eq(line + "\nLOG 0 Assertion: " + line + "\n"));
}

TEST(FatalCheckDeathTest, StillAbortsWhenTheLoggerThrows) {
  CapturingLogger throwing;
  // The logger throws a std::exception on every write, yet the failed check must still abort after
  // its stderr line.
  throwing.throwOnWrite(CapturingLogger::Throw::kStdException);
  // Exactly the one line: the logger's exception was swallowed, not turned
  // into a terminate() message.
  EXPECT_EXIT(
      {
        plat::setThreadDefaultLogger(&throwing);
        PLAT_ASSERT(!"never");
      },
      testing::KilledBySignal(SIGABRT),
      support::fatalCheckOutput("!\"never\"", "ExceptionTest.cpp"));
}

TEST(WarningCheckTest, LogsAndCarriesOn) {
  CapturingLogger sink;
  ScopedDefaultLogger use(&sink);
  // Captures stderr to show that warnings, unlike fatal checks, write nothing there.
  std::string err = support::captureStderr([] {
    plat::reportWarning(plat::AssertionFail("!rect.is_empty()", "rfb/Reader", 12));
    // A passing PLAT_WARN_UNLESS logs nothing, so the sink should hold only the one failed
    // warning, prefixed "Warning: ".
    PLAT_WARN_UNLESS(2 + 2 == 4);
  });
  EXPECT_EQ(err, "");
  EXPECT_THAT(sink.lines(), ElementsAre(LogLine{
                                0, "Assertion",
                                "Warning: Assertion '!rect.is_empty()' failed at rfb/Reader:12"}));
}

TEST(WarningCheckTest, ReturnsEvenWhenTheLoggerThrows) {
  CapturingLogger sink;
  ScopedDefaultLogger use(&sink);
  for (auto kind :
       {CapturingLogger::Throw::kPlatException, CapturingLogger::Throw::kStdException}) {
    sink.throwOnWrite(kind);
    EXPECT_NO_THROW(PLAT_WARN_UNLESS(1 > 2));
  }
  // Both throwing writes were reached and counted, even though each one threw.
  EXPECT_EQ(sink.count(), 2u);
}

TEST(WarningCheckTest, WithoutASinkNothingHappens) {
  // With a null default logger, a failed warning has nowhere to log and still writes nothing to
  // stderr.
  ScopedDefaultLogger none(nullptr);
  std::string err = support::captureStderr([] { PLAT_WARN_UNLESS(false); });
  EXPECT_EQ(err, "");
}

}  // namespace

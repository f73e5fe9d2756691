// The viewer's logger: which lines reach the application's log callback,
// how a "Log" value changes the filter and the thread's default sink, and
// what happens when the callback throws, logs or changes a filter itself.
#include "viewersdk/logger/SDKLogger.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <stdexcept>
#include <string>

#include "engine/viewersdk/logger/RecordingInvoker.h"
#include "plat/LogSource.h"
#include "support/plat/CapturingLogger.h"

namespace {

using qovviewersdk::SDKLogger;
using test::Line;
using test::RecordingInvoker;

// The format attribute lets the compiler check each format string against its arguments.
// `writeLine` forwards the variable arguments to `writeV`, so a table can choose the level as a
// number instead of calling a named level method.
void writeLine(const plat::LogSource& source, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void writeLine(const plat::LogSource& source, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  source.writeV(level, format, args);
  va_end(args);
}

// Restores the calling thread's default sink after each test.
class SDKLoggerTest : public ::testing::Test {
 protected:
  // This member is declared first, so it is destroyed last. That happens after `logger_`, whose
  // destruction clears the thread's sink if the logger was installed.
  support::ScopedDefaultLogger keepDefault_{nullptr};
  RecordingInvoker viewer_;
  // The logger keeps `&viewer_`. The declaration order constructs `viewer_` first and destroys it
  // after the logger.
  SDKLogger logger_{&viewer_};
};

// Category names match without regard to case (sdkconnection matches SDKConnection, and Bearer
// matches BEARER). A line passes when some matching entry's level is at least the line's level, so
// "*:0" admits level 0 but not level 10.
TEST_F(SDKLoggerTest, FilterTable) {
  struct Case {
    const char* filter;
    const char* category;
    int level;
    bool passes;
  };
  const Case cases[] = {
      {"*:100", "Bearer", 100, true},
      {"*:100", "SDKConnection", 0, true},
      {"*:0", "Bearer", 0, true},
      {"*:0", "Bearer", 10, false},
      {"", "Bearer", 0, false},
      {"sdkconnection:30,*:0", "SDKConnection", 30, true},
      {"sdkconnection:30,*:0", "SDKConnection", 100, false},
      {"sdkconnection:30,*:0", "Bearer", 0, true},
      {"sdkconnection:30,*:0", "Bearer", 10, false},
      {"*:30,*:100", "Bearer", 100, true},
      // Alternatives, not overrides: "*" still admits what the named
      // entry's level does not.
      {"SDKConnection:0,*:30", "SDKConnection", 30, true},
      // Without "*" an unnamed category never passes.
      {"Bearer:100", "SDKConnection", 0, false},
      {"Bearer:100", "BEARER", 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.category + " " + std::to_string(c.level));
    ASSERT_TRUE(logger_.setFilters(c.filter, false));
    // The recorded lines are cleared after `setFilters`, so that only this case's one line is
    // compared.
    viewer_.lines.clear();
    const plat::LogSource source(c.category, &logger_);
    writeLine(source, c.level, "line %d", c.level);
    if (c.passes) {
      EXPECT_EQ(viewer_.lines,
                (std::vector<Line>{{c.category, c.level, "line " + std::to_string(c.level)}}));
    } else {
      EXPECT_TRUE(viewer_.lines.empty());
    }
  }
}

// A logger whose filter was never set has no entries, so even an error line is dropped.
TEST_F(SDKLoggerTest, NewLoggerPassesNothing) {
  const plat::LogSource source("Bearer", &logger_);
  source.error("an error");
  EXPECT_TRUE(viewer_.lines.empty());
}

// A 1000-character argument must arrive whole, followed by the rest of the formatted text (" and
// 7").
TEST_F(SDKLoggerTest, LinesAreFormattedWhateverTheirLength) {
  ASSERT_TRUE(logger_.setFilters("*:100", false));
  const plat::LogSource source("QovViewerSDK", &logger_);
  const std::string longText(1000, 'x');
  source.info("%s and %d", longText.c_str(), 7);
  // An empty line tells the application nothing: dropped.
  source.verbose("%s", "");
  source.info("short");
  // Only two lines arrive: the empty verbose line was formatted but never reached the callback.
  ASSERT_EQ(viewer_.lines.size(), 2u);
  EXPECT_EQ(viewer_.lines[0].text, longText + " and 7");
  EXPECT_EQ(viewer_.lines[1].text, "short");
}

// Under "*:30", info arrives at level 30 and verbose is dropped. The output of each iteration
// therefore shows that the refused value left "*:30" in force.
TEST_F(SDKLoggerTest, RefusedValuesKeepTheOldFilter) {
  ASSERT_TRUE(logger_.setFilters("*:30", false));
  const plat::LogSource source("Bearer", &logger_);
  for (const char* bad : {"Bearer", "Bearer:", ":30", "Bearer:101", "Bearer:-1", "Bearer:3x",
                          "Bearer:30,", "Bearer:0x1e"}) {
    SCOPED_TRACE(bad);
    viewer_.lines.clear();
    EXPECT_FALSE(logger_.setFilters(bad, false));
    source.info("kept");
    source.verbose("still dropped");
    EXPECT_EQ(viewer_.lines, (std::vector<Line>{{"Bearer", 30, "kept"}}));
  }
}

TEST_F(SDKLoggerTest, NullValueKeepsTheFilter) {
  ASSERT_TRUE(logger_.setFilters("Bearer:10", false));
  // A null value counts as accepted and leaves "Bearer:10" in place, which the status line then
  // passes.
  EXPECT_TRUE(logger_.setFilters(nullptr, false));
  plat::LogSource("Bearer", &logger_).status("kept");
  EXPECT_EQ(viewer_.lines.size(), 1u);
}

// The second argument of `setFilters` decides whether the logger becomes the calling thread's
// default sink. A `LogSource` built without a logger writes to that sink.
TEST_F(SDKLoggerTest, InstallingSetsOrClearsTheThreadsDefaultSink) {
  const plat::LogSource unbound("SDKConnection");
  support::CapturingLogger other;

  // Without installation the thread's sink stays.
  plat::setThreadDefaultLogger(&other);
  ASSERT_TRUE(logger_.setFilters("*:30", false));
  EXPECT_EQ(plat::threadDefaultLogger(), &other);

  ASSERT_TRUE(logger_.setFilters("*:30", true));
  EXPECT_EQ(plat::threadDefaultLogger(), &logger_);
  unbound.info("through the default sink");
  EXPECT_EQ(viewer_.lines, (std::vector<Line>{{"SDKConnection", 30, "through the default sink"}}));

  // An empty filter clears the sink, whichever it was.
  plat::setThreadDefaultLogger(&other);
  ASSERT_TRUE(logger_.setFilters("", true));
  EXPECT_EQ(plat::threadDefaultLogger(), nullptr);

  // No text installs with the filter kept, or clears with it empty.
  ASSERT_TRUE(logger_.setFilters(nullptr, true));
  EXPECT_EQ(plat::threadDefaultLogger(), nullptr);
  ASSERT_TRUE(logger_.setFilters("*:0", false));
  // The filter "*:0" is set without installing, so that the following null value can install the
  // logger while keeping a non-empty filter.
  ASSERT_TRUE(logger_.setFilters(nullptr, true));
  EXPECT_EQ(plat::threadDefaultLogger(), &logger_);

  // A refused value installs nothing.
  plat::setThreadDefaultLogger(&other);
  EXPECT_FALSE(logger_.setFilters("bad", true));
  EXPECT_EQ(plat::threadDefaultLogger(), &other);
}

// On leaving this scope, the installed logger's destructor resets the thread's sink to null. A
// later unbound line therefore reaches no callback.
TEST_F(SDKLoggerTest, DestroyingTheInstalledLoggerClearsTheThreadsSink) {
  {
    SDKLogger installed(&viewer_);
    ASSERT_TRUE(installed.setFilters("*:30", true));
    ASSERT_EQ(plat::threadDefaultLogger(), &installed);
  }
  EXPECT_EQ(plat::threadDefaultLogger(), nullptr);
  plat::LogSource("SDKConnection").info("dropped");
  EXPECT_TRUE(viewer_.lines.empty());
}

// The exception from the callback must reach the caller of `info`. Afterwards the same logger must
// still deliver lines and accept a new filter, which the third line, at level 100, shows.
TEST_F(SDKLoggerTest, ThrowingCallbackPassesTheExceptionOnAndReleasesTheLogger) {
  ASSERT_TRUE(logger_.setFilters("*:30", false));
  const plat::LogSource source("Bearer", &logger_);
  viewer_.onLine = [] { throw std::runtime_error("callback failed"); };
  EXPECT_THROW(source.info("first"), std::runtime_error);
  viewer_.onLine = nullptr;
  // Were the mutex still held, or the thread still marked inside a
  // callback, these would hang or vanish.
  source.info("second");
  EXPECT_TRUE(logger_.setFilters("*:100", false));
  source.verbose("third");
  EXPECT_EQ(viewer_.lines, (std::vector<Line>{
                               {"Bearer", 30, "first"},
                               {"Bearer", 30, "second"},
                               {"Bearer", 100, "third"},
                           }));
}

// `logger_` is the thread's default sink, so the unbound `LogSource("Bearer")` goes through it.
// The lines logged inside the callback are dropped, so `onLine` runs only for "outer" and "next",
// and the `calls` guard stops the second run before it logs again.
TEST_F(SDKLoggerTest, LineLoggedFromInsideTheCallbackIsDropped) {
  ASSERT_TRUE(logger_.setFilters("*:100", true));
  RecordingInvoker otherViewer;
  SDKLogger otherLogger(&otherViewer);
  ASSERT_TRUE(otherLogger.setFilters("*:100", false));
  int calls = 0;
  viewer_.onLine = [&] {
    if (++calls > 1) return;
    // Through this logger (the thread's default sink) and through another
    // viewer's: neither deadlocks nor reaches a callback.
    plat::LogSource("Callback").info("echo");
    plat::LogSource("Callback", &otherLogger).info("echo elsewhere");
  };
  plat::LogSource("Bearer").info("outer");
  plat::LogSource("Bearer").info("next");
  EXPECT_EQ(viewer_.lines, (std::vector<Line>{{"Bearer", 30, "outer"}, {"Bearer", 30, "next"}}));
  EXPECT_TRUE(otherViewer.lines.empty());
}

// The filter changes during delivery and takes effect from the next line: the second verbose line
// is refused, and the error line passes "*:0".
TEST_F(SDKLoggerTest, CallbackMayChangeTheFilter) {
  ASSERT_TRUE(logger_.setFilters("*:100", false));
  const plat::LogSource source("Bearer", &logger_);
  viewer_.onLine = [&] { EXPECT_TRUE(logger_.setFilters("*:0", false)); };
  source.verbose("admitted by the old filter");
  viewer_.onLine = nullptr;
  source.verbose("refused by the new one");
  source.error("admitted by the new one");
  EXPECT_EQ(viewer_.lines, (std::vector<Line>{
                               {"Bearer", 100, "admitted by the old filter"},
                               {"Bearer", 0, "admitted by the new one"},
                           }));
}

}  // namespace

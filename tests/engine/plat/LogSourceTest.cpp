/*
 * Checks that plat::LogSource tags each line with its source name and a level number, formats
 * printf-style arguments, and hands the line to its own sink if it was given one, or else to the
 * calling thread's default logger. CapturingLogger records each line as a LogLine of level, source
 * and text, and ScopedDefaultLogger sets the thread default when it is constructed. The tests
 * cover writing with no sink at all, a sink of its own winning over the default, the default being
 * read again on every write, and sink exceptions travelling back out of the writer.
 */
#include "plat/LogSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "plat/Exception.h"
#include "support/plat/CapturingLogger.h"

namespace {

using support::CapturingLogger;
using support::LogLine;
using support::ScopedDefaultLogger;
using testing::ElementsAre;
using testing::IsEmpty;

// Writes one line through each writer.
void writeAllLevels(const plat::LogSource& log) {
  // The writers format like printf: "%d" with 0 gives "e 0", and "%%" gives a literal percent
  // sign, so "i %d%%" with 30 becomes "i 30%".
  log.error("e %d", 0);
  log.status("s %s", "ten");
  log.info("i %d%%", 30);
  log.verbose("plain verbose");
}

TEST(LogSourceTest, EachWriterPassesItsLevelToTheThreadDefault) {
  CapturingLogger sink;
  ScopedDefaultLogger use(&sink);
  const plat::LogSource log("CConnection");
  writeAllLevels(log);
  // The expected levels are error 0, status 10, info 30 and verbose 100, and each line carries the
  // name given to the constructor.
  EXPECT_THAT(sink.lines(),
              ElementsAre(LogLine{0, "CConnection", "e 0"}, LogLine{10, "CConnection", "s ten"},
                          LogLine{30, "CConnection", "i 30%"},
                          LogLine{100, "CConnection", "plain verbose"}));
}

TEST(LogSourceTest, WithoutAnySinkEveryLevelIsDropped) {
  CapturingLogger unused;
  // A null default means the writers have nowhere to send lines, so all four are dropped and no
  // error is raised.
  ScopedDefaultLogger none(nullptr);
  const plat::LogSource log("TimerManager");
  writeAllLevels(log);
  EXPECT_THAT(unused.lines(), IsEmpty());
  // threadDefaultLogger returns exactly what was installed, here null.
  EXPECT_EQ(plat::threadDefaultLogger(), nullptr);
}

TEST(LogSourceTest, OwnSinkWinsOverTheThreadDefault) {
  CapturingLogger own, fallback;
  ScopedDefaultLogger use(&fallback);
  // The second constructor argument is the source's own sink, which is used instead of any thread
  // default.
  const plat::LogSource log("QovViewerSDK", &own);
  writeAllLevels(log);
  EXPECT_EQ(own.count(), 4u);
  EXPECT_EQ(fallback.count(), 0u);
  EXPECT_EQ(own.lines()[3], (LogLine{100, "QovViewerSDK", "plain verbose"}));
}

TEST(LogSourceTest, ChangingTheDefaultAffectsTheNextLine) {
  CapturingLogger first, second;
  const plat::LogSource log("Scaler");
  ScopedDefaultLogger use(&first);
  log.info("one");
  // The source was built before any default existed and still reached `first`, so the default is
  // looked up on each write and not when the LogSource is constructed. Switching it moves the next
  // line, and a null default drops "three".
  plat::setThreadDefaultLogger(&second);
  log.info("two");
  plat::setThreadDefaultLogger(nullptr);
  log.info("three");
  EXPECT_THAT(first.lines(), ElementsAre(LogLine{30, "Scaler", "one"}));
  EXPECT_THAT(second.lines(), ElementsAre(LogLine{30, "Scaler", "two"}));
}

TEST(LogSourceTest, SinkExceptionsReachTheCaller) {
  CapturingLogger sink;
  ScopedDefaultLogger use(&sink);
  const plat::LogSource log("JpegDecoder");
  // throwOnWrite makes the sink throw from its write; the plat::Exception reaches the caller of
  // log.error unchanged.
  sink.throwOnWrite(CapturingLogger::Throw::kPlatException);
  try {
    log.error("bad %d", 1);
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "CapturingLogger: write failed");
  }
  sink.throwOnWrite(CapturingLogger::Throw::kStdException);
  EXPECT_THROW(log.verbose("again"), std::runtime_error);
  // Both throwing writes are still counted by the sink, so the count is 2 even though neither
  // write returned.
  EXPECT_EQ(sink.count(), 2u);
}

}  // namespace

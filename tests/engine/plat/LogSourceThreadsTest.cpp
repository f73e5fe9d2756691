// The default sink is per thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "plat/LogSource.h"
#include "support/plat/CapturingLogger.h"

namespace {

using support::CapturingLogger;
using support::LogLine;
using support::ScopedDefaultLogger;
using testing::ElementsAre;

// A single namespace-scope source with no sink of its own, so every write goes to the default of
// whichever thread makes it.
const plat::LogSource kShared("CConnection");

TEST(LogSourceThreadsTest, EachThreadKeepsItsOwnDefault) {
  CapturingLogger mainSink, workerSink;
  ScopedDefaultLogger use(&mainSink);
  std::thread worker([&] {
    kShared.info("before");  // a new thread starts without a default: dropped
    // Setting the default on the worker leaves the main thread's default alone, which is why
    // "main" lands only in mainSink and "worker" only in workerSink.
    plat::setThreadDefaultLogger(&workerSink);
    kShared.info("worker");
  });
  worker.join();
  kShared.info("main");
  EXPECT_THAT(mainSink.lines(), ElementsAre(LogLine{30, "CConnection", "main"}));
  EXPECT_THAT(workerSink.lines(), ElementsAre(LogLine{30, "CConnection", "worker"}));
}

TEST(LogSourceThreadsTest, ExplicitSinkIsUsedOnEveryThread) {
  CapturingLogger own;
  const plat::LogSource log("QovViewerSDK", &own);
  // The source's own sink serves every thread. Thread a has no default, and thread b's default
  // receives nothing, so both lines end up in `own`.
  std::thread a([&] { log.status("from a"); });
  std::thread b([&] {
    CapturingLogger other;
    ScopedDefaultLogger use(&other);
    log.status("from b");
    EXPECT_EQ(other.count(), 0u);
  });
  a.join();
  b.join();
  EXPECT_EQ(own.count(), 2u);
}

}  // namespace

// Loggers of several viewers used from several threads at once: every
// admitted line arrives whole and exactly once, callbacks never overlap
// (one process-wide mutex), and filter changes race safely with writes.
#include "viewersdk/logger/SDKLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/viewersdk/logger/RecordingInvoker.h"
#include "plat/LogSource.h"

namespace {

using qovviewersdk::SDKLogger;
using test::RecordingInvoker;

constexpr int kThreads = 4;
constexpr int kLinesEach = 2000;

TEST(SDKLoggerThreads, FourThreadsLogAtOnce) {
  // One invoker behind four loggers: it records without a lock of its own.
  RecordingInvoker viewer;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  viewer.onLine = [&] {
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    inside.fetch_sub(1);
  };
  std::vector<std::unique_ptr<SDKLogger>> loggers;
  for (int t = 0; t < kThreads; ++t) loggers.emplace_back(new SDKLogger(&viewer));

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SDKLogger& logger = *loggers[t];
      EXPECT_TRUE(logger.setFilters("*:30", true));
      const plat::LogSource source("Worker");
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kLinesEach; ++i) {
        source.info("thread %d line %d", t, i);
        source.verbose("thread %d dropped %d", t, i);
        // The filter changes while other threads write through it.
        if (i % 100 == 0) {
          EXPECT_TRUE(logger.setFilters(i % 200 ? "*:30" : "Worker:30,*:0", true));
        }
      }
      plat::setThreadDefaultLogger(nullptr);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();

  EXPECT_FALSE(overlapped);
  ASSERT_EQ(viewer.lines.size(), size_t(kThreads) * kLinesEach);
  std::map<int, int> next;
  for (const test::Line& line : viewer.lines) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(line.text.c_str(), "thread %d line %d", &t, &i), 2) << line.text;
    // Each thread's lines arrive in its order.
    EXPECT_EQ(i, next[t]++);
    EXPECT_EQ(line.level, 30);
  }
}

TEST(SDKLoggerThreads, ThrowingCallbackLetsOtherThreadsLog) {
  RecordingInvoker viewer;
  SDKLogger logger(&viewer);
  ASSERT_TRUE(logger.setFilters("*:30", false));
  const plat::LogSource source("Bearer", &logger);
  viewer.onLine = [] { throw 1; };
  EXPECT_THROW(source.info("throws"), int);
  viewer.onLine = nullptr;

  std::future<void> other = std::async(std::launch::async, [&] { source.info("other thread"); });
  if (other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the log mutex was not released";
    std::_Exit(1);
  }
  ASSERT_EQ(viewer.lines.size(), 2u);
  EXPECT_EQ(viewer.lines[1].text, "other thread");
}

}  // namespace

// The engine logger on a hot path: a verbose line that the filter drops
// (with "Log" empty and with "*:30") beside an uncontended mutex lock and
// unlock, which a dropped line must cost less than; an admitted line into
// an empty callback beside formatting the same line alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>

#include "plat/LogSource.h"
#include "viewersdk/logger/SDKLogger.h"

namespace {

class EmptyCallback : public qovviewersdk::LogCallbackInvoker {
 public:
  void invokeLogCallback(const char* category, int level, const char* text) override {
    benchmark::DoNotOptimize(category);
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
  }
};

void BM_UncontendedMutexLockUnlock(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_UncontendedMutexLockUnlock);

// The viewer's own source, bound to its logger.
void droppedVerbose(benchmark::State& state, const char* filter) {
  EmptyCallback viewer;
  qovviewersdk::SDKLogger logger(&viewer);
  if (!logger.setFilters(filter, false)) state.SkipWithError("filter refused");
  const plat::LogSource source("QovViewerSDK", &logger);
  int i = 0;
  for (auto _ : state) source.verbose("decoded rectangle %d at %d,%d", i++, 16, 32);
}

void BM_DroppedVerbose_LogEmpty(benchmark::State& state) {
  droppedVerbose(state, "");
}
BENCHMARK(BM_DroppedVerbose_LogEmpty);

void BM_DroppedVerbose_Star30(benchmark::State& state) {
  droppedVerbose(state, "*:30");
}
BENCHMARK(BM_DroppedVerbose_Star30);

// A library source without a sink, reaching the logger installed as the
// thread's default (the decoders' case).
void BM_DroppedVerbose_Star30_ThreadDefault(benchmark::State& state) {
  EmptyCallback viewer;
  qovviewersdk::SDKLogger logger(&viewer);
  if (!logger.setFilters("*:30", true)) state.SkipWithError("filter refused");
  const plat::LogSource source("SDKConnection");
  int i = 0;
  for (auto _ : state) source.verbose("decoded rectangle %d at %d,%d", i++, 16, 32);
  plat::setThreadDefaultLogger(nullptr);
}
BENCHMARK(BM_DroppedVerbose_Star30_ThreadDefault);

void BM_AdmittedLine_EmptyCallback(benchmark::State& state) {
  EmptyCallback viewer;
  qovviewersdk::SDKLogger logger(&viewer);
  if (!logger.setFilters("*:100", false)) state.SkipWithError("filter refused");
  const plat::LogSource source("QovViewerSDK", &logger);
  int i = 0;
  for (auto _ : state) source.verbose("decoded rectangle %d at %d,%d", i++, 16, 32);
}
BENCHMARK(BM_AdmittedLine_EmptyCallback);

// The limit of an admitted line: formatting it, nothing else.
void BM_FormatLineOnly(benchmark::State& state) {
  char text[256];
  int i = 0;
  for (auto _ : state) {
    snprintf(text, sizeof text, "decoded rectangle %d at %d,%d", i++, 16, 32);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatLineOnly);

}  // namespace

// Timing an application callback while performance measuring runs: the
// start and end records of one callback beside two reads of the clock
// alone, which they cannot beat (goal: within 1.5x). Drawing a rectangle
// times its lock and its unlock callback, so that pair is measured beside
// four reads too, and a record for an unselected metric beside nothing.
#include <benchmark/benchmark.h>

#include "plat/TimeTicks.h"
#include "plat/TimerManager.h"
#include "viewersdk/performance/QovViewerPerformance.h"
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"

namespace {

using qovviewersdk::QovViewerPerformance;
using Callbacks = qovviewersdk::QovViewerPerformanceCallbackCompletionMetric;

class DropLines : public QovViewerPerformance::ResultHandler {
 public:
  void performanceResult(const char* line) override { benchmark::DoNotOptimize(line); }
};

void* lockCallback(QovViewer, void*, const QovRectangle*, int32_t*, QovViewerLockRectangleReason) {
  return nullptr;
}
void unlockCallback(QovViewer, void*, const QovRectangle*, void*, QovViewerLockRectangleReason) {}

// A recorder measuring callbacks, as the viewer thread runs it.
class Measuring {
 public:
  explicit Measuring(const char* metrics) : recorder_(&lines_, metrics, 5000) {
    callbacks_.lockRectangleExCallback = lockCallback;
    callbacks_.unlockRectangleExCallback = unlockCallback;
    const Callbacks::CallbackSet set{&callbacks_, false};
    recorder_.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackSet, &set);
    recorder_.setRunning(true);
  }
  QovViewerPerformance& recorder() { return recorder_; }

 private:
  plat::TimerManager timers_;
  DropLines lines_;
  QovViewerCallbacks callbacks_ = {};
  QovViewerPerformance recorder_;
};

void BM_ClockTwoReads(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(plat::getTimeTicks());
    benchmark::DoNotOptimize(plat::getTimeTicks());
  }
}
BENCHMARK(BM_ClockTwoReads);

// The start and end records of one lock callback, with `metrics` measured.
void recordLockCallbacks(benchmark::State& state, const char* metrics) {
  Measuring m(metrics);
  QovViewerPerformance& p = m.recorder();
  int lock = Callbacks::kLockRectangle;
  for (auto _ : state) {
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackStart, &lock);
    benchmark::ClobberMemory();
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackEnd, &lock);
  }
}

void BM_TimedCallback(benchmark::State& state) {
  recordLockCallbacks(state, "CallbackCompletion");
}
BENCHMARK(BM_TimedCallback);

void BM_ClockFourReads(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(plat::getTimeTicks());
    benchmark::DoNotOptimize(plat::getTimeTicks());
    benchmark::DoNotOptimize(plat::getTimeTicks());
    benchmark::DoNotOptimize(plat::getTimeTicks());
  }
}
BENCHMARK(BM_ClockFourReads);

void BM_TimedLockAndUnlock(benchmark::State& state) {
  Measuring m("FramesRendered:CallbackCompletion:InputToUpdate");
  QovViewerPerformance& p = m.recorder();
  int lock = Callbacks::kLockRectangle, unlock = Callbacks::kUnlockRectangle;
  for (auto _ : state) {
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackStart, &lock);
    benchmark::ClobberMemory();
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackEnd, &lock);
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackStart, &unlock);
    benchmark::ClobberMemory();
    p.record(QovViewerPerformance::kCallbackCompletion, Callbacks::kCallbackEnd, &unlock);
  }
}
BENCHMARK(BM_TimedLockAndUnlock);

// Callbacks not selected: what every callback costs while measuring only
// frames.
void BM_UnselectedCallbackRecords(benchmark::State& state) {
  recordLockCallbacks(state, "FramesRendered");
}
BENCHMARK(BM_UnselectedCallbackRecords);

}  // namespace

// qovviewersdk::QovViewerPerformanceCallbackCompletionMetric: how long the
// application's callbacks take. For each of nine callbacks two columns,
// "<name>Mean" (milliseconds per call) and "<name>Total(%)" (the share of
// the interval spent in it): "#Undef" twice for a callback the application
// did not supply, 0 twice for one that was not called.
//
// Events: 0, the callback set (data: const CallbackSet*), saying which
// callbacks exist; 1, a callback starts, and 2, it returned (data: const
// int* callback index). An end without its start is ignored. Same rules as
// QovViewerPerformanceMetric.
#ifndef QOVVIEWERSDK_QOVVIEWERPERFORMANCECALLBACKCOMPLETIONMETRIC_H
#define QOVVIEWERSDK_QOVVIEWERPERFORMANCECALLBACKCOMPLETIONMETRIC_H

#include "QovViewerSDK.h"
#include "viewersdk/performance/QovViewerPerformanceMetric.h"

namespace qovviewersdk {

class QovViewerPerformanceCallbackCompletionMetric : public QovViewerPerformanceMetric {
 public:
  enum Event { kCallbackSet = 0, kCallbackStart = 1, kCallbackEnd = 2 };
  // The timed callbacks, in column order.
  enum Callback {
    kFrameBufferUpdateStart,
    kFrameBufferUpdateEnd,
    kLockRectangle,
    kUnlockRectangle,
    kLog,
    kDesktopResize,
    kServerCutText,
    kExtensionEnabled,
    kExtensionMessageReceived,
    kCallbackCount
  };

  struct CallbackSet {
    const QovViewerCallbacks* callbacks;  // not null
    bool hasExtensions;                   // the application registered at least one extension
  };

  explicit QovViewerPerformanceCallbackCompletionMetric(plat::TimerManager::Clock* clock)
      : QovViewerPerformanceMetric("CallbackCompletion", false, 2 * kCallbackCount, clock) {}

  // Clears the totals and counts, not which callbacks exist.
  void reset() override;
  void record(int event, const void* data) override;
  void writeHeader(plat::DString& line) override;
  void writeSample(plat::DString& line, int elapsedMilliseconds) override;

 private:
  struct Timing {
    bool present = false;
    bool running = false;
    int64_t startTime = 0;
    int64_t totalTicks = 0;
    uint64_t calls = 0;
  };
  Timing timings_[kCallbackCount];
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERPERFORMANCECALLBACKCOMPLETIONMETRIC_H

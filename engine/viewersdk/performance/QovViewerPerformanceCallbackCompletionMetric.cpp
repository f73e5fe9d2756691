/*
 * Times the application's callbacks between their start and end events, adding up ticks and calls
 * for each callback. Each interval it writes the mean call time in milliseconds and the percentage
 * of the interval spent in the callback. Which callbacks exist comes from the callback-set event
 * and survives reset(), so a missing callback writes #Undef in every interval.
 */
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"

#include "plat/TimeTicks.h"

namespace qovviewersdk {

namespace {

// Column order follows the Callback enum; the static_assert keeps the number of names equal to
// kCallbackCount.
const char* const kColumnNames[] = {
    "FrameBufferUpdateStartCallbackTime",
    "FrameBufferUpdateEndCallbackTime",
    "LockRectangleExCallbackTime",
    "UnlockRectangleExCallbackTime",
    "LogCallbackTime",
    "DesktopResizeCallbackTime",
    "ServerCutTextCallbackTime",
    "ExtensionEnabledCallbackTime",
    "ExtensionMessageReceivedCallbackTime",
};
static_assert(sizeof kColumnNames / sizeof kColumnNames[0] ==
                  QovViewerPerformanceCallbackCompletionMetric::kCallbackCount,
              "one column name per timed callback");

}  // namespace

void QovViewerPerformanceCallbackCompletionMetric::reset() {
  for (Timing& t : timings_) {
    t.totalTicks = 0;
    t.calls = 0;
  }
}

void QovViewerPerformanceCallbackCompletionMetric::record(int event, const void* data) {
  // Every event must carry data; an event without it records nothing.
  if (!data) return;
  if (event == kCallbackSet) {
    const CallbackSet* set = static_cast<const CallbackSet*>(data);
    const QovViewerCallbacks* c = set->callbacks;
    if (!c) return;
    timings_[kFrameBufferUpdateStart].present = c->frameBufferUpdateStartCallback != nullptr;
    timings_[kFrameBufferUpdateEnd].present = c->frameBufferUpdateEndCallback != nullptr;
    timings_[kLockRectangle].present = c->lockRectangleExCallback != nullptr;
    timings_[kUnlockRectangle].present = c->unlockRectangleExCallback != nullptr;
    timings_[kLog].present = c->logCallback != nullptr;
    timings_[kDesktopResize].present = c->desktopResizeCallback != nullptr;
    timings_[kServerCutText].present = c->serverCutTextCallback != nullptr;
    timings_[kExtensionEnabled].present = set->hasExtensions;
    timings_[kExtensionMessageReceived].present = set->hasExtensions;
    return;
  }
  // Start and end events carry the callback index; an index out of range is dropped.
  const int index = *static_cast<const int*>(data);
  if (index < 0 || index >= kCallbackCount) return;
  Timing& t = timings_[index];
  if (event == kCallbackStart) {
    // A second start before an end overwrites the start time, so only the latest call is timed.
    t.startTime = now();
    t.running = true;
  } else if (event == kCallbackEnd && t.running) {
    // reset() leaves running and startTime alone, so a call that spans a tick is counted whole in
    // the interval where it ends.
    t.totalTicks += now() - t.startTime;
    ++t.calls;
    t.running = false;
  }
}

void QovViewerPerformanceCallbackCompletionMetric::writeHeader(plat::DString& line) {
  for (int i = 0; i < kCallbackCount; ++i) {
    if (i) line.append(",");
    // %% writes a literal percent sign, giving for example
    // LogCallbackTimeMean,LogCallbackTimeTotal(%).
    line.appendFormat("%sMean,%sTotal(%%)", kColumnNames[i], kColumnNames[i]);
  }
}

void QovViewerPerformanceCallbackCompletionMetric::writeSample(plat::DString& line,
                                                               int elapsedMilliseconds) {
  const double intervalTicks = double(elapsedMilliseconds) * plat::kTicksPerMs;
  for (int i = 0; i < kCallbackCount; ++i) {
    if (i) line.append(",");
    const Timing& t = timings_[i];
    if (!t.present) {
      line.append("#Undef,#Undef");
      continue;
    }
    double meanMs = 0.0, share = 0.0;
    if (t.calls) {
      // For example, 3 calls totalling 150,000 ticks give 50,000 ticks per call, which is 5 ms.
      // Over a 1000 ms interval of 10,000,000 ticks, their share is 1.5.
      meanMs = double(t.totalTicks) / double(t.calls) / plat::kTicksPerMs;
      if (intervalTicks > 0) share = double(t.totalTicks) * 100.0 / intervalTicks;
    }
    line.appendFormat("%.6f,%.6f", meanMs, share);
  }
}

}  // namespace qovviewersdk

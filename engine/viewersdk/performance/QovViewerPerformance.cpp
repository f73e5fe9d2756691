/*
 * Records viewer performance metrics and sends each result to the handler as a line of
 * comma-separated text. The constructor parses the configuration and creates one metric per index,
 * all reading the same clock. record() routes events to the metrics, start() clears them and
 * writes the header, and timerExpired() writes one sample line per tick and then resets the
 * selected metrics. A change made while measuring with an active configuration waits in pending_.
 * It moves into current_ only at the next tick or when measuring is turned off.
 */
#include "viewersdk/performance/QovViewerPerformance.h"

#include <cstring>

#include "plat/DString.h"
#include "plat/TimeTicks.h"
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"
#include "viewersdk/performance/QovViewerPerformanceFramesRenderedMetric.h"
#include "viewersdk/performance/QovViewerPerformanceInputToUpdateMetric.h"
#include "viewersdk/performance/QovViewerPerformancePixelThroughputMetric.h"

namespace qovviewersdk {

namespace {

// The clock used when the constructor is given none; each read returns plat::getTimeTicks().
class TimeOfDayClock : public plat::TimerManager::Clock {
 public:
  int64_t now() override { return plat::getTimeTicks(); }
};

// One instance serves every recorder that has no clock of its own. It has no fields, so sharing it
// keeps no state between recorders.
TimeOfDayClock gTimeOfDay;

// Indexed by MetricIndex, so the order here must match the enum, because parse() stores these
// indexes.
const char* const kMetricNames[QovViewerPerformance::kMetricCount] = {
    "FramesRendered", "PixelThroughput", "CallbackCompletion", "InputToUpdate"};

// Exact, case-sensitive match of a piece that is delimited by length rather than by a NUL, giving
// -1 when no name matches. For example, "Frames" with length 6 fails the length check against
// "FramesRendered" before any bytes are compared.
int metricNamed(const char* name, size_t length) {
  for (int i = 0; i < QovViewerPerformance::kMetricCount; ++i)
    if (strlen(kMetricNames[i]) == length && memcmp(kMetricNames[i], name, length) == 0) return i;
  return -1;
}

}  // namespace

QovViewerPerformance::Configuration QovViewerPerformance::Configuration::parse(
    const char* metricList, int interval) {
  Configuration c;
  c.interval = interval;
  if (metricList && *metricList) {
    const char* piece = metricList;
    for (;;) {
      const char* colon = strchr(piece, ':');
      // A piece runs to the next ':' or to the end. "FramesRendered::InputToUpdate" yields an
      // empty middle piece, which matches no name and makes the whole configuration invalid.
      const size_t length = colon ? size_t(colon - piece) : strlen(piece);
      const int index = metricNamed(piece, length);
      if (index < 0) {
        c.valid = false;
        break;
      }
      // Duplicates are skipped, so each index is stored at most once and count can never pass
      // kMetricCount.
      if (!c.selects(index)) c.metrics[c.count++] = index;
      if (!colon) break;
      piece = colon + 1;
    }
  }
  // A null or empty list stays valid with count 0, and so it is inactive.
  c.active = c.valid && c.count > 0;
  return c;
}

bool QovViewerPerformance::Configuration::selects(int index) const {
  for (int i = 0; i < count; ++i)
    if (metrics[i] == index) return true;
  return false;
}

QovViewerPerformance::QovViewerPerformance(ResultHandler* viewer, const char* metricList,
                                           int interval, plat::TimerManager::Clock* clock)
    : viewer_(viewer),
      clock_(clock ? clock : &gTimeOfDay),
      current_(Configuration::parse(metricList, interval)),
      timer_(this) {
  metrics_[kFramesRendered].reset(new QovViewerPerformanceFramesRenderedMetric(clock_));
  metrics_[kPixelThroughput].reset(new QovViewerPerformancePixelThroughputMetric(clock_));
  metrics_[kCallbackCompletion].reset(new QovViewerPerformanceCallbackCompletionMetric(clock_));
  metrics_[kInputToUpdate].reset(new QovViewerPerformanceInputToUpdateMetric(clock_));
}

QovViewerPerformance::~QovViewerPerformance() {
  timer_.stop();
}

void QovViewerPerformance::setRunning(bool on) {
  // With an inactive configuration only the flag changes: no header is written and no timer is
  // started.
  if (!current_.active) {
    running_ = on;
    return;
  }
  if (running_ == on) return;
  if (on) {
    start();
    running_ = true;
    return;
  }
  // Stopping applies any pending configuration at once, so the next start writes a header for it.
  timer_.stop();
  if (pending_) {
    current_ = *pending_;
    pending_.reset();
  }
  running_ = false;
}

void QovViewerPerformance::setMetrics(const char* metricList) {
  // Keeps an interval that setInterval left pending while running, so a later setMetrics does not
  // undo it.
  const int interval = pending_ ? pending_->interval : current_.interval;
  const Configuration next = Configuration::parse(metricList, interval);
  // While sampling, the new list waits for the tick and replaces any earlier pending configuration
  // as a whole.
  if (running_ && current_.active) {
    pending_.reset(new Configuration(next));
    return;
  }
  pending_.reset();
  current_ = next;
  // If measuring was on while the old configuration was inactive, a newly active list starts
  // sampling now, with a header.
  if (running_ && current_.active) start();
}

void QovViewerPerformance::setInterval(int interval) {
  if (running_ && current_.active) {
    // Copies current_ so that the tick swaps in the same metrics with only the interval changed.
    if (!pending_) pending_.reset(new Configuration(current_));
    pending_->interval = interval;
    return;
  }
  current_.interval = interval;
}

void QovViewerPerformance::record(int metricIndex, int event, const void* data) {
  if (metricIndex < 0 || metricIndex >= kMetricCount) return;
  // The callback-set event passes even while inactive. This lets CallbackCompletion know which
  // callbacks exist before sampling begins.
  const bool callbackSet = metricIndex == kCallbackCompletion &&
                           event == QovViewerPerformanceCallbackCompletionMetric::kCallbackSet;
  if (callbackSet || (current_.active && current_.selects(metricIndex)))
    metrics_[metricIndex]->record(event, data);
}

void QovViewerPerformance::start() {
  // Every metric is cleared, selected or not, before the first interval.
  for (auto& metric : metrics_) metric->reset();
  startTime_ = lastSampleTime_ = now();
  plat::DString line;
  line.append("#Time");
  for (int i = 0; i < kMetricCount; ++i) {
    // Only optional metrics that are not selected are left out. Non-optional ones always get
    // columns, matching the empty columns timerExpired writes for them.
    if (metrics_[i]->optional() && !current_.selects(i)) continue;
    line.append(",");
    metrics_[i]->writeHeader(line);
  }
  viewer_->performanceResult(line.c_str());
  timer_.start(current_.interval);
}

bool QovViewerPerformance::timerExpired(plat::Timer*) {
  const int64_t t = now();
  // Elapsed time is measured from the previous tick, not taken from the nominal interval. With
  // 100-ns ticks, 20,000,000 ticks since the last sample give 2000 ms.
  const int64_t elapsedMs = (t - lastSampleTime_) / plat::kTicksPerMs;
  lastSampleTime_ = t;
  // Clamped so that the int passed to writeSample cannot wrap after a very long gap.
  const int elapsed = elapsedMs > INT32_MAX ? INT32_MAX : int(elapsedMs);

  plat::DString line;
  line.appendFormat("%li", long((t - startTime_) / plat::kTicksPerMs));
  for (int i = 0; i < kMetricCount; ++i) {
    QovViewerPerformanceMetric* metric = metrics_[i].get();
    if (current_.active && current_.selects(i)) {
      line.append(",");
      metric->writeSample(line, elapsed);
      metric->reset();
    } else if (!metric->optional()) {
      // An unselected, non-optional metric gets one comma per header column, keeping the later
      // columns aligned with the header.
      line.appendChars(',', metric->columns());
    }
  }
  viewer_->performanceResult(line.c_str());

  // With no change pending, the timer keeps firing at its current interval.
  if (!pending_) return true;
  current_ = *pending_;
  pending_.reset();
  // An invalid or empty pending configuration stops the timer by returning false.
  if (!current_.active) return false;
  timer_.start(current_.interval);
  return true;
}

}  // namespace qovviewersdk

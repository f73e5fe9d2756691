// qovviewersdk::QovViewerPerformanceFramesRenderedMetric: frames the
// application has shown, per second. Event 0: one more frame (no data).
// Column "FramesRendered". Same rules as QovViewerPerformanceMetric.
#ifndef QOVVIEWERSDK_QOVVIEWERPERFORMANCEFRAMESRENDEREDMETRIC_H
#define QOVVIEWERSDK_QOVVIEWERPERFORMANCEFRAMESRENDEREDMETRIC_H

#include "viewersdk/performance/QovViewerPerformanceMetric.h"

namespace qovviewersdk {

class QovViewerPerformanceFramesRenderedMetric : public QovViewerPerformanceMetric {
 public:
  enum Event { kFrameRendered = 0 };

  explicit QovViewerPerformanceFramesRenderedMetric(plat::TimerManager::Clock* clock)
      : QovViewerPerformanceMetric("FramesRendered", false, 1, clock) {}

  void reset() override { frames_ = 0; }
  void record(int event, const void* data) override;
  void writeHeader(plat::DString& line) override;
  void writeSample(plat::DString& line, int elapsedMilliseconds) override;

 private:
  uint64_t frames_ = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERPERFORMANCEFRAMESRENDEREDMETRIC_H

// qovviewersdk::QovViewerPerformancePixelThroughputMetric: pixels drawn per
// second. Event 0: a rectangle was drawn; data points to its pixel count
// (uint64_t). Counted in 64 bits. Column "PixelThroughput". Same rules as
// QovViewerPerformanceMetric.
#ifndef QOVVIEWERSDK_QOVVIEWERPERFORMANCEPIXELTHROUGHPUTMETRIC_H
#define QOVVIEWERSDK_QOVVIEWERPERFORMANCEPIXELTHROUGHPUTMETRIC_H

#include "viewersdk/performance/QovViewerPerformanceMetric.h"

namespace qovviewersdk {

class QovViewerPerformancePixelThroughputMetric : public QovViewerPerformanceMetric {
 public:
  enum Event { kPixelsDrawn = 0 };

  explicit QovViewerPerformancePixelThroughputMetric(plat::TimerManager::Clock* clock)
      : QovViewerPerformanceMetric("PixelThroughput", false, 1, clock) {}

  void reset() override { pixels_ = 0; }
  void record(int event, const void* data) override;
  void writeHeader(plat::DString& line) override;
  void writeSample(plat::DString& line, int elapsedMilliseconds) override;

 private:
  uint64_t pixels_ = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERPERFORMANCEPIXELTHROUGHPUTMETRIC_H

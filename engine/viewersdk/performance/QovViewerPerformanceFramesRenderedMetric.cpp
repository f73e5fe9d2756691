/*
 * Counts frame events and writes them as frames per second over the elapsed interval.
 */
#include "viewersdk/performance/QovViewerPerformanceFramesRenderedMetric.h"

namespace qovviewersdk {

void QovViewerPerformanceFramesRenderedMetric::record(int event, const void*) {
  if (event == kFrameRendered) ++frames_;
}

void QovViewerPerformanceFramesRenderedMetric::writeHeader(plat::DString& line) {
  line.append(name());
}

void QovViewerPerformanceFramesRenderedMetric::writeSample(plat::DString& line,
                                                           int elapsedMilliseconds) {
  // For example, 30 frames over 1500 ms give 20.000000; an elapsed time of 0 or less writes 0.
  const double perSecond =
      elapsedMilliseconds > 0 ? double(frames_) * 1000.0 / elapsedMilliseconds : 0.0;
  line.appendFormat("%.6f", perSecond);
}

}  // namespace qovviewersdk

/*
 * Adds up the pixel counts from draw events and writes them as pixels per second.
 */
#include "viewersdk/performance/QovViewerPerformancePixelThroughputMetric.h"

namespace qovviewersdk {

void QovViewerPerformancePixelThroughputMetric::record(int event, const void* data) {
  if (event == kPixelsDrawn && data) pixels_ += *static_cast<const uint64_t*>(data);
}

void QovViewerPerformancePixelThroughputMetric::writeHeader(plat::DString& line) {
  line.append(name());
}

void QovViewerPerformancePixelThroughputMetric::writeSample(plat::DString& line,
                                                            int elapsedMilliseconds) {
  const double perSecond =
      elapsedMilliseconds > 0 ? double(pixels_) * 1000.0 / elapsedMilliseconds : 0.0;
  line.appendFormat("%.6f", perSecond);
}

}  // namespace qovviewersdk

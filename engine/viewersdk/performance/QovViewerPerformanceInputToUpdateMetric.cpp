/*
 * Measures the time from an input to the end of the update that follows it. A small state machine
 * moves from input noted, to update started, to update ended, adding one sample at each completed
 * end.
 */
#include "viewersdk/performance/QovViewerPerformanceInputToUpdateMetric.h"

#include "plat/TimeTicks.h"

namespace qovviewersdk {

void QovViewerPerformanceInputToUpdateMetric::reset() {
  totalTicks_ = 0;
  count_ = 0;
}

void QovViewerPerformanceInputToUpdateMetric::record(int event, const void*) {
  switch (event) {
    case kInput:
      // Only the first input after an update is timed; further inputs before the update starts are
      // ignored.
      if (!inputNoted_) {
        inputTime_ = now();
        inputNoted_ = true;
      }
      break;
    case kUpdateStart:
      if (inputNoted_) {
        updateStart_ = now();
        pendingLatency_ = updateStart_ - inputTime_;
        latencyPending_ = true;
        inputNoted_ = false;
      }
      break;
    case kUpdateEnd:
      if (latencyPending_) {
        // The latency is the wait from input to update start plus the update's own length. For
        // example, 200,000 + 50,000 ticks add 25 ms.
        totalTicks_ += pendingLatency_ + (now() - updateStart_);
        ++count_;
        latencyPending_ = false;
      }
      break;
    default:
      break;
  }
}

void QovViewerPerformanceInputToUpdateMetric::writeHeader(plat::DString& line) {
  line.append(name());
}

void QovViewerPerformanceInputToUpdateMetric::writeSample(plat::DString& line, int) {
  if (count_ == 0) {
    line.append("#Undef");
    return;
  }
  line.appendFormat("%.6f", double(totalTicks_) / double(count_) / plat::kTicksPerMs);
}

}  // namespace qovviewersdk

// qovviewersdk::QovViewerPerformanceInputToUpdateMetric: the time from the
// first input after an update to the end of the next update, in
// milliseconds, averaged over the interval ("#Undef" when none completed).
// Optional: its column "InputToUpdate" appears only while selected.
//
// Events (no data): 0 input sent, 1 update start, 2 update end. A
// measurement still open at the end of an interval carries over to the
// next. Same rules as QovViewerPerformanceMetric.
#ifndef QOVVIEWERSDK_QOVVIEWERPERFORMANCEINPUTTOUPDATEMETRIC_H
#define QOVVIEWERSDK_QOVVIEWERPERFORMANCEINPUTTOUPDATEMETRIC_H

#include "viewersdk/performance/QovViewerPerformanceMetric.h"

namespace qovviewersdk {

class QovViewerPerformanceInputToUpdateMetric : public QovViewerPerformanceMetric {
 public:
  enum Event { kInput = 0, kUpdateStart = 1, kUpdateEnd = 2 };

  explicit QovViewerPerformanceInputToUpdateMetric(plat::TimerManager::Clock* clock)
      : QovViewerPerformanceMetric("InputToUpdate", true, 1, clock) {}

  // Clears the total and count only.
  void reset() override;
  void record(int event, const void* data) override;
  void writeHeader(plat::DString& line) override;
  void writeSample(plat::DString& line, int elapsedMilliseconds) override;

 private:
  bool inputNoted_ = false;
  int64_t inputTime_ = 0;
  bool latencyPending_ = false;  // an update started after input; awaiting its end
  int64_t pendingLatency_ = 0;   // input to update start
  int64_t updateStart_ = 0;
  int64_t totalTicks_ = 0;
  uint64_t count_ = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERPERFORMANCEINPUTTOUPDATEMETRIC_H

// qovviewersdk::QovViewerPerformanceMetric: one quantity the performance
// recorder (QovViewerPerformance) measures. A metric receives the viewer's
// events through record(), adds its columns to the CSV header, and writes
// its value over each sampling interval, after which it is reset.
//
// Metrics are owned by the recorder and read time from its clock (100-ns
// ticks), which must outlive them. Viewer thread only.
#ifndef QOVVIEWERSDK_QOVVIEWERPERFORMANCEMETRIC_H
#define QOVVIEWERSDK_QOVVIEWERPERFORMANCEMETRIC_H

#include <cstdint>

#include "plat/DString.h"
#include "plat/TimerManager.h"

namespace qovviewersdk {

class QovViewerPerformanceMetric {
 public:
  // `name` is a literal; an optional metric's columns appear only while it
  // is selected.
  QovViewerPerformanceMetric(const char* name, bool optional, int columns,
                             plat::TimerManager::Clock* clock)
      : name_(name), optional_(optional), columns_(columns), clock_(clock) {}
  virtual ~QovViewerPerformanceMetric() {}

  QovViewerPerformanceMetric(const QovViewerPerformanceMetric&) = delete;
  QovViewerPerformanceMetric& operator=(const QovViewerPerformanceMetric&) = delete;

  const char* name() const { return name_; }
  bool optional() const { return optional_; }
  int columns() const { return columns_; }

  // Starts a new interval.
  virtual void reset() = 0;
  // One event of the metric's own numbering; `data` as the metric says.
  virtual void record(int event, const void* data) = 0;
  // Appends the metric's column names, comma-separated.
  virtual void writeHeader(plat::DString& line) = 0;
  // Appends the metric's values over an interval of `elapsedMilliseconds`,
  // comma-separated. An interval of 0 ms or less gives rates of 0.
  virtual void writeSample(plat::DString& line, int elapsedMilliseconds) = 0;

 protected:
  int64_t now() const { return clock_->now(); }

 private:
  const char* const name_;
  const bool optional_;
  const int columns_;
  plat::TimerManager::Clock* const clock_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERPERFORMANCEMETRIC_H

// qovviewersdk::QovViewerPerformance: measures a viewer's own performance
// while a connection runs and reports it as lines of comma-separated text.
//
// It owns four metrics, in column order: 0 FramesRendered, 1
// PixelThroughput, 2 CallbackCompletion (18 columns), 3 InputToUpdate
// (optional). A configuration (a ':'-separated list of exact metric names
// and a sampling interval in milliseconds) selects some; an unknown name
// makes it invalid, and only a valid one selecting at least one metric is
// active. When measuring starts with an active configuration, the header
// line goes out ("#Time", then each metric that is not optional or is
// selected); on every tick a sample line follows: the milliseconds since
// the start, then each selected metric's values over the interval, empty
// columns for unselected ones that are not optional. Changes made while
// measuring take over at the next tick; an invalid one stops sampling
// there, without a further header.
//
// Time comes from a replaceable clock of 100-ns ticks (the system's time
// of day by default). The result handler and clock are not owned and must
// outlive the recorder. Viewer thread only: the timer belongs to that
// thread's plat::TimerManager, and nothing is locked.
#ifndef QOVVIEWERSDK_QOVVIEWERPERFORMANCE_H
#define QOVVIEWERSDK_QOVVIEWERPERFORMANCE_H

#include <cstdint>
#include <memory>

#include "plat/Timer.h"
#include "plat/TimerManager.h"
#include "viewersdk/performance/QovViewerPerformanceMetric.h"

namespace qovviewersdk {

class QovViewerPerformance : public plat::Timer::Callback {
 public:
  enum MetricIndex {
    kFramesRendered = 0,
    kPixelThroughput = 1,
    kCallbackCompletion = 2,
    kInputToUpdate = 3,
    kMetricCount = 4
  };

  // Receives each CSV line (the viewer's performance callback).
  class ResultHandler {
   public:
    virtual ~ResultHandler() {}
    virtual void performanceResult(const char* line) = 0;
  };

  struct Configuration {
    // metricList may be null (no metrics).
    static Configuration parse(const char* metricList, int interval);
    bool selects(int index) const;

    int metrics[kMetricCount] = {};  // selected indexes, in the order named
    int count = 0;
    int interval = 0;  // milliseconds
    bool valid = true;
    bool active = false;
  };

  // Not running. A null clock means the system's time of day.
  QovViewerPerformance(ResultHandler* viewer, const char* metricList, int interval,
                       plat::TimerManager::Clock* clock = nullptr);
  ~QovViewerPerformance() override;

  QovViewerPerformance(const QovViewerPerformance&) = delete;
  QovViewerPerformance& operator=(const QovViewerPerformance&) = delete;

  // Turns measuring on (header line and timer, when the configuration is
  // active) or off (a pending configuration then takes over at once).
  void setRunning(bool on);
  // A new metric list, with the interval in force (or pending).
  void setMetrics(const char* metricList);
  void setInterval(int interval);

  // An event for metric `metricIndex`, passed on only while the current
  // configuration is active and selects the metric. The callback set
  // (CallbackCompletion's event 0) describes the application rather than
  // measuring anything, and is always passed on. Other indexes are ignored.
  void record(int metricIndex, int event, const void* data);

  // The sampling tick: writes one sample line. Returns whether the timer
  // keeps running.
  bool timerExpired(plat::Timer* timer) override;

  bool running() const { return running_; }
  const Configuration& current() const { return current_; }
  const Configuration* pending() const { return pending_.get(); }

 private:
  void start();
  int64_t now() const { return clock_->now(); }

  ResultHandler* const viewer_;
  plat::TimerManager::Clock* const clock_;
  Configuration current_;
  std::unique_ptr<Configuration> pending_;
  bool running_ = false;
  plat::Timer timer_;
  int64_t startTime_ = 0;
  int64_t lastSampleTime_ = 0;
  std::unique_ptr<QovViewerPerformanceMetric> metrics_[kMetricCount];
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_QOVVIEWERPERFORMANCE_H

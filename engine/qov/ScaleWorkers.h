// qov::ScaleWorkers: helper threads that run parts of one job beside the
// thread that hands it out, for a scaler allowed to split its rows.
//
// run(parts, work) calls work(0) on the calling thread and work(1) ...
// work(parts - 1) on the helpers, and returns when every part is done; an
// exception from any part is rethrown by run (the first one, after all
// parts have finished). The helpers start with the object and stop when it
// is destroyed; between jobs they sleep. One job at a time: run is called
// by one thread (the scaler's owner).
#ifndef QOV_SCALEWORKERS_H
#define QOV_SCALEWORKERS_H

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qov {

class ScaleWorkers {
 public:
  // `helpers` threads beside the caller's.
  explicit ScaleWorkers(int helpers);
  ~ScaleWorkers();

  ScaleWorkers(const ScaleWorkers&) = delete;
  ScaleWorkers& operator=(const ScaleWorkers&) = delete;

  int helpers() const { return static_cast<int>(threads_.size()); }

  // parts is at least 1 and at most helpers() + 1.
  void run(int parts, const std::function<void(int)>& work);

 private:
  void serve(int helper);

  std::mutex mutex_;
  std::condition_variable wake_;      // a job was handed out, or stop
  std::condition_variable finished_;  // a helper finished its part
  const std::function<void(int)>* work_ = nullptr;
  int parts_ = 0;
  uint64_t job_ = 0;  // counts jobs, so that a helper takes each once
  int running_ = 0;   // helpers' parts not yet finished
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace qov

#endif  // QOV_SCALEWORKERS_H

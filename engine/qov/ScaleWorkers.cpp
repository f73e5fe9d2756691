/*
 * Runs one job split into numbered parts. run publishes the job under the mutex and bumps job_,
 * and each woken helper takes its index plus one as its part. The helper that brings running_ to
 * zero signals finished_, so run can clear the job and rethrow any failure.
 */
#include "qov/ScaleWorkers.h"

namespace qov {

ScaleWorkers::ScaleWorkers(int helpers) {
  threads_.reserve(static_cast<size_t>(helpers));
  for (int i = 0; i < helpers; i++) threads_.emplace_back([this, i] { serve(i); });
}

ScaleWorkers::~ScaleWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ScaleWorkers::run(int parts, const std::function<void(int)>& work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    parts_ = parts;
    running_ = parts - 1;
    failure_ = nullptr;
    job_++;
  }
  wake_.notify_all();
  std::exception_ptr mine;
  try {
    work(0);
  } catch (...) {
    mine = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // This waits even when work(0) threw, because the helpers still call through a pointer to the
  // caller's work.
  finished_.wait(lock, [this] { return running_ == 0; });
  work_ = nullptr;
  if (mine) std::rethrow_exception(mine);
  if (failure_) std::rethrow_exception(failure_);
}

void ScaleWorkers::serve(int helper) {
  uint64_t done = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || job_ != done; });
    if (stop_) return;
    // Recording the job already taken keeps a spurious wake from running it twice.
    done = job_;
    const int part = helper + 1;
    // A helper without a part only marks the job as seen, and running_ never counted it.
    if (part >= parts_) continue;
    const std::function<void(int)>* work = work_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*work)(part);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    if (--running_ == 0) finished_.notify_one();
  }
}

}  // namespace qov

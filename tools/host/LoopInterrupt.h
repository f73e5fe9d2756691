// host::LoopInterrupt: ends a run's waits on the browser's loop from another
// thread (the one that waits for signals). A Scope names the loop for as
// long as it lives; an interrupt before or after that is only recorded.
//
// interrupt and interrupted are safe from any thread; a Scope lives on the
// loop's thread, inside the loop's lifetime.
#ifndef HOST_LOOPINTERRUPT_H
#define HOST_LOOPINTERRUPT_H

#include <atomic>
#include <mutex>

#include "pp/MainLoop.h"

namespace host {

class LoopInterrupt {
 public:
  class Scope {
   public:
    Scope(LoopInterrupt& owner, pp::MainLoop& loop) : owner_(owner) {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.loop_ = &loop;
    }
    ~Scope() {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.loop_ = nullptr;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    LoopInterrupt& owner_;
  };

  void interrupt() {
    interrupted_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (loop_ != nullptr) loop_->wakeUp();
  }
  bool interrupted() const { return interrupted_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> interrupted_{false};
  pp::MainLoop* loop_ = nullptr;  // under mutex_
};

}  // namespace host

#endif  // HOST_LOOPINTERRUPT_H

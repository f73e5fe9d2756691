/*
 * open_ is guarded by the mutex; wait's predicate returns at once for a gate already open and
 * ignores spurious wakeups.
 */
#include "rfbserver/Gate.h"

#include <stdexcept>

namespace rfbserver {

void Gate::open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once.
  opened_.notify_all();
}

bool Gate::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void Gate::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!opened_.wait_for(lock, timeout, [&] { return open_; }))
    throw std::runtime_error("gate never opened");
}

}  // namespace rfbserver

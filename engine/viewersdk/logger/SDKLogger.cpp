#include "viewersdk/logger/SDKLogger.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace qovviewersdk {

namespace {

// Constant-initialised, so it exists before any static constructor logs.
std::mutex gLogMutex;
// True while this thread holds gLogMutex to run a log callback.
thread_local bool tInLogCallback = false;

// Holds gLogMutex unless this thread already does: a log callback may
// change a filter (the "Log" parameter set from inside it).
class FilterLock {
 public:
  FilterLock() : owns_(!tInLogCallback) {
    if (owns_) gLogMutex.lock();
  }
  ~FilterLock() {
    if (owns_) gLogMutex.unlock();
  }
  FilterLock(const FilterLock&) = delete;
  FilterLock& operator=(const FilterLock&) = delete;

 private:
  const bool owns_;
};

class InLogCallback {
 public:
  InLogCallback() { tInLogCallback = true; }
  ~InLogCallback() { tInLogCallback = false; }
  InLogCallback(const InLogCallback&) = delete;
  InLogCallback& operator=(const InLogCallback&) = delete;
};

}  // namespace

SDKLogger::SDKLogger(LogCallbackInvoker* viewer) : viewer_(viewer), maxLevel_(-1) {}

SDKLogger::~SDKLogger() {
  if (plat::threadDefaultLogger() == this) plat::setThreadDefaultLogger(nullptr);
}

bool SDKLogger::setFilters(const char* logParameter, bool installAsThreadDefault) {
  FilterLock lock;
  if (logParameter) {
    LogFilter parsed;
    if (!LogFilter::parse(logParameter, &parsed)) return false;
    filter_ = std::move(parsed);
    maxLevel_.store(filter_.maxLevel(), std::memory_order_relaxed);
  }
  if (installAsThreadDefault) plat::setThreadDefaultLogger(filter_.empty() ? nullptr : this);
  return true;
}

void SDKLogger::write(int level, const char* category, const char* format, va_list args) {
  if (level > maxLevel_.load(std::memory_order_relaxed) || tInLogCallback) return;
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (!viewer_ || !filter_.admit(level, category)) return;

  // Two passes for lines that do not fit the stack buffer; a line that
  // cannot be formatted or allocated is dropped.
  char small[256];
  std::unique_ptr<char[]> large;
  const char* text = small;
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(small, sizeof small, format, args);
  if (length >= 0 && static_cast<size_t>(length) >= sizeof small) {
    large.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (large) vsnprintf(large.get(), static_cast<size_t>(length) + 1, format, again);
    text = large.get();
  }
  va_end(again);
  // An empty line tells the application nothing.
  if (length <= 0 || !text) return;
  InLogCallback inCallback;
  viewer_->invokeLogCallback(category, level, text);
}

}  // namespace qovviewersdk

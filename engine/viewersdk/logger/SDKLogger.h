// qovviewersdk::SDKLogger: the log sink of one viewer. It keeps the filter
// that the viewer's "Log" parameter describes (LogFilter) and hands every
// line that passes it, formatted, to the viewer's LogCallbackInvoker. The
// viewer thread installs its viewer's logger as its default sink, so the
// engine's log sources reach the application filtered by category and
// level.
//
// One process-wide mutex, shared by every SDKLogger, is held while a filter
// changes and while a line is matched, formatted and handed on: the log
// callbacks of all viewers are serialised, and a callback must not wait for
// another thread that is logging. A line whose level no entry of the filter
// admits is dropped before the mutex is taken. A line logged from inside a
// log callback on the same thread is dropped rather than handed on again, and
// so is an empty line; a callback may still change a filter.
//
// write() and setFilters() are safe from any thread. The invoker is not
// owned and must outlive the logger.
#ifndef QOVVIEWERSDK_SDKLOGGER_H
#define QOVVIEWERSDK_SDKLOGGER_H

#include <atomic>
#include <cstdarg>

#include "plat/LogSource.h"
#include "viewersdk/logger/LogCallbackInvoker.h"
#include "viewersdk/logger/LogFilter.h"

namespace qovviewersdk {

class SDKLogger : public plat::Logger {
 public:
  // A logger with the empty filter (nothing passes).
  explicit SDKLogger(LogCallbackInvoker* viewer);
  // Clears the calling thread's default sink when it is this logger.
  ~SDKLogger() override;

  SDKLogger(const SDKLogger&) = delete;
  SDKLogger& operator=(const SDKLogger&) = delete;

  // Makes logParameter (LogFilter syntax) the filter; null keeps the
  // current one. Then, with installAsThreadDefault, the logger becomes the
  // calling thread's default sink when its filter has an entry, and the
  // thread's default sink is cleared when it has none. False, changing
  // nothing, when the text is refused.
  bool setFilters(const char* logParameter, bool installAsThreadDefault);

  // Filters the line and hands it on at most once. Exceptions from the
  // invoker pass on, with the mutex released.
  void write(int level, const char* category, const char* format, va_list args) override
      __attribute__((format(printf, 4, 0)));

 private:
  LogCallbackInvoker* const viewer_;
  LogFilter filter_;  // guarded by the process-wide mutex
  // filter_.maxLevel(), readable without the mutex.
  std::atomic<int> maxLevel_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_SDKLOGGER_H

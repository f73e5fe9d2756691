// Named log sources and the abstract sink they write to.
//
// A LogSource is a category name plus an optional sink. It never formats,
// filters or locks: that is the sink's business. A source without a sink
// writes to the calling thread's default sink; with neither, the line is
// dropped without being formatted. Sources are immutable after construction
// and may be shared by every thread.
#ifndef PLAT_LOGSOURCE_H
#define PLAT_LOGSOURCE_H

#include <cstdarg>

namespace plat {

// A log sink. Implementations must tolerate calls from every thread that
// reaches them. Exceptions thrown by write() reach the writer's caller.
class Logger {
 public:
  virtual ~Logger() {}
  // `source` is the category name; `format`/`args` arrive unformatted.
  virtual void write(int level, const char* source, const char* format, va_list args) = 0;
};

// Sets the calling thread's default sink (null for none). Only the owner of a
// thread sets it; other threads keep theirs.
void setThreadDefaultLogger(Logger* logger);
// The calling thread's default sink, or null.
Logger* threadDefaultLogger();

class LogSource {
 public:
  enum Level { kError = 0, kStatus = 10, kInfo = 30, kVerbose = 100 };

  // `name` must outlive the source (normally a literal); `sink` is not owned.
  constexpr explicit LogSource(const char* name, Logger* sink = nullptr)
      : name_(name), sink_(sink) {}

  const char* name() const { return name_; }
  Logger* sink() const { return sink_; }

  // Text that is not a literal must be passed as the argument of "%s".
  void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void status(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void verbose(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  void writeV(int level, const char* format, va_list args) const;

 private:
  const char* const name_;
  Logger* const sink_;
};

}  // namespace plat

#endif  // PLAT_LOGSOURCE_H

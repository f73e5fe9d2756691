/*
 * Each write resolves its sink, which is the source's own or else the calling thread's default. It
 * then passes the level, the source name and the unformatted arguments straight to that sink. With
 * no sink the call returns before starting the va_list.
 */
#include "plat/LogSource.h"

namespace plat {

namespace {
// A plain thread_local pointer: trivially initialised, so it is usable from
// static constructors and costs one TLS load when a line is dropped.
thread_local Logger* tDefaultLogger = nullptr;
}  // namespace

void setThreadDefaultLogger(Logger* logger) { tDefaultLogger = logger; }

Logger* threadDefaultLogger() { return tDefaultLogger; }

void LogSource::writeV(int level, const char* format, va_list args) const {
  // The thread default is read on every call, so a change applies to the next line written.
  Logger* sink = sink_ ? sink_ : tDefaultLogger;
  if (!sink) return;
  sink->write(level, name_, format, args);
}

// The catch ends the va_list before rethrowing, so a throwing sink still leaves va_start matched
// by va_end.
#define PLAT_LOG_WRITER(method, level)               \
  void LogSource::method(const char* format, ...) const { \
    Logger* sink = sink_ ? sink_ : tDefaultLogger;   \
    if (!sink) return;                               \
    va_list args;                                    \
    va_start(args, format);                          \
    try {                                            \
      sink->write(level, name_, format, args);       \
    } catch (...) {                                  \
      va_end(args);                                  \
      throw;                                         \
    }                                                \
    va_end(args);                                    \
  }

PLAT_LOG_WRITER(error, kError)
PLAT_LOG_WRITER(status, kStatus)
PLAT_LOG_WRITER(info, kInfo)
PLAT_LOG_WRITER(verbose, kVerbose)

#undef PLAT_LOG_WRITER

}  // namespace plat

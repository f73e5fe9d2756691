// A plat::Logger for tests: records every line it is given (level, source
// and the formatted text) and can be told to throw from write(). Safe from
// any thread. ScopedDefaultLogger installs a logger as the calling thread's
// default sink for one scope.
#ifndef SUPPORT_PLAT_CAPTURINGLOGGER_H
#define SUPPORT_PLAT_CAPTURINGLOGGER_H

#include <cstdarg>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "plat/LogSource.h"

namespace support {

struct LogLine {
  int level;
  std::string source;
  std::string text;

  bool operator==(const LogLine& o) const {
    return level == o.level && source == o.source && text == o.text;
  }
};

std::ostream& operator<<(std::ostream& os, const LogLine& line);

class CapturingLogger : public plat::Logger {
 public:
  // What write() throws after recording the line.
  enum class Throw { kNothing, kPlatException, kStdException };

  void write(int level, const char* source, const char* format, va_list args) override
      __attribute__((format(printf, 4, 0)));

  // A copy of the lines written so far, oldest first.
  std::vector<LogLine> lines() const;
  // Number of write() calls so far.
  size_t count() const;
  void clear();

  // From now on write() records the line and then throws: a
  // plat::Exception "CapturingLogger: write failed" or a std::runtime_error
  // with the same text.
  void throwOnWrite(Throw what);

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  Throw throw_ = Throw::kNothing;
};

// Makes `logger` (may be null) the calling thread's default sink until the
// end of the scope, then restores the previous one.
class ScopedDefaultLogger {
 public:
  explicit ScopedDefaultLogger(plat::Logger* logger);
  ~ScopedDefaultLogger();
  ScopedDefaultLogger(const ScopedDefaultLogger&) = delete;
  ScopedDefaultLogger& operator=(const ScopedDefaultLogger&) = delete;

 private:
  plat::Logger* const previous_;
};

}  // namespace support

#endif  // SUPPORT_PLAT_CAPTURINGLOGGER_H

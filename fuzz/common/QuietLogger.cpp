#include "common/QuietLogger.h"

#include <cstdio>

namespace fuzz {

// The sink interface carries the writers' format strings, which their own
// format attributes have already checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void QuietLogger::write(int, const char* source, const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  volatile char sink = line[0];
  sink = source[0];
  (void)sink;
}
#pragma GCC diagnostic pop

void QuietLogger::install() {
  static QuietLogger logger;
  plat::setThreadDefaultLogger(&logger);
}

}  // namespace fuzz

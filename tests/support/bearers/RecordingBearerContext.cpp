/*
 * Keeps each bearer log line as text, under a mutex so any thread may log or read.
 */
#include "support/bearers/RecordingBearerContext.h"

#include <cstdio>

namespace support {

void RecordingBearerContext::log(const char* format, va_list args) {
  char line[1024];
  // The line is formatted before locking, and anything past 1023 characters is cut.
  vsnprintf(line, sizeof(line), format, args);
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> RecordingBearerContext::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

}  // namespace support

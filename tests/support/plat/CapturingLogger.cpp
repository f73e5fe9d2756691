/*
 * Implements the test logger. write() formats the message, appends it under the mutex and may then
 * throw as configured, and the accessors read or reset the record under the same mutex.
 * ScopedDefaultLogger swaps the thread's default logger and restores it on destruction.
 */
#include "support/plat/CapturingLogger.h"

#include <cstdio>
#include <stdexcept>

#include "plat/Exception.h"

namespace support {

// Prints a line as {level, "source", "text"} for test failure messages.
std::ostream& operator<<(std::ostream& os, const LogLine& line) {
  return os << "{" << line.level << ", \"" << line.source << "\", \"" << line.text << "\"}";
}

void CapturingLogger::write(int level, const char* source, const char* format, va_list args) {
  va_list sizing;
  // The first pass only measures; args is copied because a va_list cannot be reused once vsnprintf
  // has consumed it.
  va_copy(sizing, args);
  int n = vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string text;
  // An empty message or a formatting error (n <= 0) records empty text.
  if (n > 0) {
    // One extra byte holds vsnprintf's terminator, which is trimmed off afterwards.
    text.resize(static_cast<size_t>(n) + 1);
    va_list filling;
    va_copy(filling, args);
    vsnprintf(&text[0], text.size(), format, filling);
    va_end(filling);
    text.resize(static_cast<size_t>(n));
  }
  Throw what;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(LogLine{level, source ? source : "<null>", text});
    // The throw setting is read under the lock but thrown after the lock is released, so the line
    // is always recorded first.
    what = throw_;
  }
  if (what == Throw::kPlatException) throw plat::Exception("CapturingLogger: write failed");
  if (what == Throw::kStdException) throw std::runtime_error("CapturingLogger: write failed");
}

std::vector<LogLine> CapturingLogger::lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_;
}

size_t CapturingLogger::count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_.size();
}

void CapturingLogger::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.clear();
}

void CapturingLogger::throwOnWrite(Throw what) {
  std::lock_guard<std::mutex> hold(mutex_);
  throw_ = what;
}

ScopedDefaultLogger::ScopedDefaultLogger(plat::Logger* logger)
    : previous_(plat::threadDefaultLogger()) {
  plat::setThreadDefaultLogger(logger);
}

ScopedDefaultLogger::~ScopedDefaultLogger() {
  plat::setThreadDefaultLogger(previous_);
}

}  // namespace support

// Diagnostic lines of the session library and the application, and the text
// of their exceptions.
//
// A diagnostic line is one formatted write to stderr with the format
// buildLogFormat(message format), filled with: tag, level, base name of the
// site's source path, line, function, then the message. Example:
//   RedivoRod: Error: Lock.cpp: 42: ~Lock: Exception: Mutex.cpp: 30: unlock
// Message formats in use: "%s" (the text of a caught exception) and "%d" (the
// result code of a failed platform call). No lock is taken around a line;
// stdio writes each line whole.
#ifndef UTIL_LOG_H
#define UTIL_LOG_H

#include <string>

namespace util {

// Tags: the session library (threads, tasks, sessions, manager) and the
// application.
constexpr char kTagSession[] = "RedivoRod";
constexpr char kTagApplication[] = "Tolvane";
// Levels.
constexpr char kLevelError[] = "Error";
constexpr char kLevelLog[] = "Log";

// The part of `path` after its last '/', extension included. An empty path,
// one without '/', or one that ends in '/' comes back whole.
std::string getBaseName(const std::string& path);

// "%s: %s: %s: %d: %s: " + messageFormat + "\n".
std::string buildLogFormat(const char* messageFormat);

// "<typeName>: <base name of path>: <line>: <function>", no line feed.
std::string buildExceptionText(const std::string& typeName, const std::string& path, int line,
                               const std::string& function);

// Write one diagnostic line with the message format "%s" / "%d". They never
// throw, so destructors use them freely. A null text is written as "".
void writeLogLine(const char* tag, const char* level, const char* path, int line,
                  const char* function, const char* message) noexcept;
void writeLogLine(const char* tag, const char* level, const char* path, int line,
                  const char* function, int code) noexcept;

}  // namespace util

// One line for the current site: UTIL_LOG(util::kTagSession,
// util::kLevelError, e.what()) or with an int result code.
#define UTIL_LOG(tag, level, message) \
  ::util::writeLogLine((tag), (level), __FILE__, __LINE__, __func__, (message))

#endif  // UTIL_LOG_H

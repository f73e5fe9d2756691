/*
 * Formats diagnostic lines and exception texts, and strips each source path down to its base name.
 */
#include "util/Log.h"

#include <cstdio>
#include <sstream>

namespace util {

std::string getBaseName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  // "src/Lock.cpp" gives "Lock.cpp", while "Lock.cpp" and "src/" come back whole.
  if (slash == std::string::npos || slash + 1 == path.size()) return path;
  return path.substr(slash + 1);
}

std::string buildLogFormat(const char* messageFormat) {
  std::string format = "%s: %s: %s: %d: %s: ";
  // A null message format leaves only the prefix and the line feed.
  if (messageFormat != nullptr) format += messageFormat;
  format += '\n';
  return format;
}

std::string buildExceptionText(const std::string& typeName, const std::string& path, int line,
                               const std::string& function) {
  std::ostringstream text;
  // For example, ("Exception", "src/Mutex.cpp", 30, "unlock") gives "Exception: Mutex.cpp: 30:
  // unlock".
  text << typeName << ": " << getBaseName(path) << ": " << line << ": " << function;
  return text.str();
}

namespace {

// The format is built at run time by design: every site shares one prefix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename Message>
void writeLine(const char* messageFormat, const char* tag, const char* level, const char* path,
               int line, const char* function, Message message) noexcept {
  try {
    const std::string format = buildLogFormat(messageFormat);
    // Null site strings are written as "", since %s must not be given a null pointer.
    const std::string baseName = getBaseName(path == nullptr ? "" : path);
    // The five prefix fields go in the order of the format, then the message fills its %s or %d.
    std::fprintf(stderr, format.c_str(), tag == nullptr ? "" : tag, level == nullptr ? "" : level,
                 baseName.c_str(), line, function == nullptr ? "" : function, message);
  } catch (...) {
    // Out of memory while building the line: nothing sensible is left to do.
  }
}
#pragma GCC diagnostic pop

}  // namespace

void writeLogLine(const char* tag, const char* level, const char* path, int line,
                  const char* function, const char* message) noexcept {
  // A null message becomes "" for the same reason.
  writeLine("%s", tag, level, path, line, function, message == nullptr ? "" : message);
}

void writeLogLine(const char* tag, const char* level, const char* path, int line,
                  const char* function, int code) noexcept {
  writeLine("%d", tag, level, path, line, function, code);
}

}  // namespace util

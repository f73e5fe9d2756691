/*
 * Formats diagnostics and implements the failing-check path: failAssertion writes one error line
 * to stderr, then throws an exception whose text holds the path, line and function.
 */
#include "common/AssertionFailureException.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace qov {

namespace {
const char kLinePrefix[] = "%s: %s: %s: %d: %s: ";
}

AssertionFailureException::AssertionFailureException(const char* path, int line,
                                                     const char* function) {
  std::ostringstream out;
  out << (path ? path : "") << ": " << line << ": " << (function ? function : "");
  text_ = out.str();
}

char* makeLogFormat(const char* format) {
  // sizeof counts the prefix's terminating NUL, hence the minus 1; the two extra bytes hold the
  // newline and the new terminator, so a 5-character format gives prefix + 7 bytes.
  size_t prefix = sizeof(kLinePrefix) - 1;
  size_t len = format ? strlen(format) : 0;
  char* result = new char[prefix + len + 2];
  memcpy(result, kLinePrefix, prefix);
  if (len) memcpy(result + prefix, format, len);
  result[prefix + len] = '\n';
  result[prefix + len + 1] = '\0';
  return result;
}

const char* fileNameFromPath(const char* path) {
  if (!path) return "";
  const char* slash = strrchr(path, '/');
  // A path that ends in '/' would have an empty base name, so the whole path is returned instead.
  if (!slash || slash[1] == '\0') return path;
  return slash + 1;
}

void writeErrorLine(const char* path, int line, const char* function, const char* text) noexcept {
  // A null function or text is printed as empty, so fprintf never receives a null pointer for %s.
  fprintf(stderr, "%s: %s: %s: %d: %s: %s\n", "QovViewerSDK", "Error", fileNameFromPath(path),
          line, function ? function : "", text ? text : "");
}

void failAssertion(const char* path, int line, const char* function) {
  writeErrorLine(path, line, function, "Assertion Failure");
  throw AssertionFailureException(path, line, function);
}

}  // namespace qov

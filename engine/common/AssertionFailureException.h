// The throwing failed check of the engine's common code, bearers and SDK
// platform layer: one error line on stderr, then qov::AssertionFailureException.
#ifndef QOV_ASSERTIONFAILUREEXCEPTION_H
#define QOV_ASSERTIONFAILUREEXCEPTION_H

#include <stdexcept>
#include <string>

namespace qov {

// Text: "<path>: <line>: <function>".
class AssertionFailureException : public std::exception {
 public:
  AssertionFailureException(const char* path, int line, const char* function);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// "%s: %s: %s: %d: %s: " + format + "\n". The caller owns the result.
char* makeLogFormat(const char* format);

// The part of `path` after its last '/'; the whole path when it has no '/'
// or ends with one. Returns a pointer into `path`.
const char* fileNameFromPath(const char* path);

// Writes the diagnostic line (component "QovViewerSDK", level "Error", the
// base name of `path`, `line`, `function`, `text`) to stderr. Never throws:
// destructors use it on its own.
void writeErrorLine(const char* path, int line, const char* function, const char* text) noexcept;

// The throwing check's failure path: writes "Assertion Failure" and throws.
[[noreturn]] void failAssertion(const char* path, int line, const char* function);

}  // namespace qov

#define QOV_CHECK(expr)                                                                   \
  do {                                                                                    \
    if (__builtin_expect(!(expr), 0)) ::qov::failAssertion(__FILE__, __LINE__, __func__); \
  } while (0)

// The same check reporting a fixed line and function name, for sites whose
// diagnostic text is part of the contract (the lock primitives).
#define QOV_CHECK_AT(expr, line, function)                                                \
  do {                                                                                    \
    if (__builtin_expect(!(expr), 0)) ::qov::failAssertion(__FILE__, (line), (function)); \
  } while (0)

#endif  // QOV_ASSERTIONFAILUREEXCEPTION_H

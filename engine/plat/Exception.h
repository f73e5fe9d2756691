// The engine's exceptions and its failed-check reporters.
//
// plat::Exception is a value that carries its message in a fixed buffer, so
// building or copying one never allocates. It does not derive from
// std::exception: code that must catch everything catches plat::Exception,
// std::exception and `...` separately.
//
// Failed checks in plat, rdr, rfb and crypto use the fatal form
// (PLAT_ASSERT): the message goes to stderr, is logged through the
// "Assertion" source, and the module aborts. PLAT_WARN_UNLESS logs
// "Warning: ..." and carries on.
#ifndef PLAT_EXCEPTION_H
#define PLAT_EXCEPTION_H

#include <cstdarg>

namespace plat {

class Exception {
 public:
  static constexpr int kMaxLength = 255;

  explicit Exception(const char* text = nullptr);
  virtual ~Exception() {}

  const char* what() const { return message_; }

  // Appends ": " and the formatted text, cut to fit; returns *this.
  Exception& appendDetail(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  void appendV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  char message_[kMaxLength + 1];
};

class ExceptionFmt : public Exception {
 public:
  explicit ExceptionFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  ExceptionFmt() {}
};

// "text: <strerror(err)> (err)"; the ": " is left out when text is empty.
class SystemException : public Exception {
 public:
  SystemException(const char* text, int err);
  int err() const { return err_; }

 private:
  int err_;
};

class TimedOut : public Exception {
 public:
  TimedOut() : Exception("Timed out") {}
};

// "Assertion '<expression>' failed at <file>:<line>". The expression and
// path must be static strings.
class AssertionFail : public Exception {
 public:
  AssertionFail(const char* expression, const char* file, int line);
  const char* expression() const { return expression_; }
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  const char* expression_;
  const char* file_;
  int line_;
};

// Writes the message to stderr, logs it at level 0 through "Assertion"
// (swallowing any failure of the logger), then aborts.
[[noreturn]] void reportAssertionFailure(const AssertionFail& failure);

// Logs "Warning: <message>" at level 0 through "Assertion"; never throws.
void reportWarning(const Exception& warning) noexcept;

}  // namespace plat

// Fatal check: never returns when `expr` is false.
#define PLAT_ASSERT(expr)                                                  \
  do {                                                                     \
    if (__builtin_expect(!(expr), 0))                                      \
      ::plat::reportAssertionFailure(::plat::AssertionFail(#expr, __FILE__, __LINE__)); \
  } while (0)

// Fatal check with a reason: "... failed at f:l: <reason>".
#define PLAT_ASSERT_MSG(expr, ...)                                         \
  do {                                                                     \
    if (__builtin_expect(!(expr), 0)) {                                    \
      ::plat::AssertionFail failure_(#expr, __FILE__, __LINE__);           \
      failure_.appendDetail(__VA_ARGS__);                                  \
      ::plat::reportAssertionFailure(failure_);                            \
    }                                                                      \
  } while (0)

// Warning check: logs and carries on.
#define PLAT_WARN_UNLESS(expr)                                             \
  do {                                                                     \
    if (__builtin_expect(!(expr), 0))                                      \
      ::plat::reportWarning(::plat::AssertionFail(#expr, __FILE__, __LINE__)); \
  } while (0)

#endif  // PLAT_EXCEPTION_H

// The exception of failed checks (misuse, impossible states): reference-count
// misuse, an empty util::ScopedPtr, and the checks of the sessions and the
// application. Same fields and text as util::Exception, type name
// "Assertion", but not derived from it: only handlers that name it catch it.
// Thread bodies and task runners do not.
//
// UTIL_CHECK(expr) throws it for the current site when `expr` is false.
// UTIL_FATAL_CHECK(expr) is for states no input can reach: it writes the
// platform's standard assertion message naming `expr` and aborts, in every
// build.
#ifndef UTIL_ASSERTION_H
#define UTIL_ASSERTION_H

#include <exception>
#include <string>

#include "util/ThrowSite.h"
#include "util/Typed.h"

namespace util {

class Assertion : public std::exception, public Typed {
 public:
  Assertion(const char* path, int line, const char* function);
  ~Assertion() override;

  const char* what() const noexcept override;
  std::string getTypeName() const override;

  const std::string& getPath() const { return mSite.getPath(); }
  int getLine() const { return mSite.getLine(); }
  const std::string& getFunction() const { return mSite.getFunction(); }

 private:
  ThrowSite mSite;
};

// Writes "<path>:<line>: <function>: Assertion `<expression>' failed." to
// stderr and aborts.
[[noreturn]] void failFatalCheck(const char* expression, const char* path, int line,
                                 const char* function) noexcept;

}  // namespace util

#define UTIL_CHECK(expr)                                                                     \
  do {                                                                                       \
    if (__builtin_expect(!(expr), 0)) throw ::util::Assertion(__FILE__, __LINE__, __func__); \
  } while (0)

#define UTIL_FATAL_CHECK(expr)                                                                     \
  do {                                                                                             \
    if (__builtin_expect(!(expr), 0)) ::util::failFatalCheck(#expr, __FILE__, __LINE__, __func__); \
  } while (0)

#endif  // UTIL_ASSERTION_H

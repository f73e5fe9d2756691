// The session library's exception for failed platform calls and misuse
// (threads, locks, clocks, dispatchers) and for the failures of the sessions
// and the application above it.
//
// It carries no message: only where it was thrown. what() reads
// "<type name>: <base name of path>: <line>: <function>", the type name being
// that of the dynamic type, so thread::TimeoutException reports
// "TimeoutException". The text lives as long as the exception object.
//
// util::Assertion is a sibling, not a subclass: a handler for util::Exception
// does not catch failed checks.
#ifndef UTIL_EXCEPTION_H
#define UTIL_EXCEPTION_H

#include <exception>
#include <string>

#include "util/ThrowSite.h"
#include "util/Typed.h"

namespace util {

class Exception : public std::exception, public Typed {
 public:
  // `path` and `function` are the compiler's source path and the bare name of
  // the throwing function (__FILE__, __func__).
  Exception(const char* path, int line, const char* function);
  ~Exception() override;

  const char* what() const noexcept override;
  std::string getTypeName() const override;

  const std::string& getPath() const { return mSite.getPath(); }
  int getLine() const { return mSite.getLine(); }
  const std::string& getFunction() const { return mSite.getFunction(); }

 private:
  ThrowSite mSite;
};

}  // namespace util

// Throws `Type` (util::Exception or a subclass) for the current site. The
// function is __func__: the bare name ("wait", "~Lock"), or "operator()"
// inside a lambda.
#define UTIL_THROW(Type) throw Type(__FILE__, __LINE__, __func__)

#endif  // UTIL_EXCEPTION_H

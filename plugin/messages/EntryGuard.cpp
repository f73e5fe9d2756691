/*
 * Turns the exception being handled into one error log line: the session library's own exceptions
 * give their text, memory exhaustion a fixed phrase, and any other exception only its demangled
 * type name.
 */
#include "messages/EntryGuard.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace nacl {

std::string describeException(const std::exception& e) {
  if (dynamic_cast<const util::Exception*>(&e) != nullptr ||
      dynamic_cast<const util::Assertion*>(&e) != nullptr) {
    return e.what();
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  int status = 0;
  // __cxa_demangle returns a malloc'd name and sets status to 0 on success; otherwise the mangled
  // name is written, and free(nullptr) does nothing.
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string text = "exception ";
  text += (status == 0 && name != nullptr) ? name : typeid(e).name();
  std::free(name);
  return text;
}

void logCaughtException(const char* path, int line, const char* function) noexcept {
  try {
    // Rethrowing inside a nested try lets the outer catch absorb anything the describing or line
    // building throws, such as bad_alloc.
    try {
      throw;
    } catch (const std::exception& e) {
      const std::string text = describeException(e);
      util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                         text.c_str());
    } catch (...) {
      util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                         "unknown exception");
    }
  } catch (...) {
    util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                       "exception");
  }
}

}  // namespace nacl

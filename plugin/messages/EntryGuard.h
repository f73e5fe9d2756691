// The application's main-thread entry points (browser calls, posted delegate
// calls, reports and flushes) let nothing escape: an exception leaving one
// would end the module. guardEntry runs a body and writes what it throws as
// one "Error" line with the application's tag, naming the entry point; it
// returns whether the body returned normally.
//
// The line never carries what the exception may hold from a page message:
// the session library's exceptions name only a site, others are written by
// type.
#ifndef NACL_MESSAGES_ENTRYGUARD_H
#define NACL_MESSAGES_ENTRYGUARD_H

#include <exception>
#include <string>

namespace nacl {

// The text a caught exception is written with.
std::string describeException(const std::exception& e);

// Writes the line for the exception being handled (call inside a catch).
void logCaughtException(const char* path, int line, const char* function) noexcept;

template <class F>
bool guardEntry(const char* path, int line, const char* function, F&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    logCaughtException(path, line, function);
    return false;
  }
}

}  // namespace nacl

// NACL_GUARD_ENTRY([&] { ... }) for the current site.
#define NACL_GUARD_ENTRY(body) ::nacl::guardEntry(__FILE__, __LINE__, __func__, (body))

#endif  // NACL_MESSAGES_ENTRYGUARD_H

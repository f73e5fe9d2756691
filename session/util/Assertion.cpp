/*
 * Builds util::Assertion's text from its throw site, and writes the fatal-check message before
 * aborting.
 */
#include "util/Assertion.h"

#include <cstdio>
#include <cstdlib>

namespace util {

Assertion::Assertion(const char* path, int line, const char* function)
    : mSite(path, line, function) {}

Assertion::~Assertion() = default;

const char* Assertion::what() const noexcept {
  return mSite.text(getTypeName());
}

std::string Assertion::getTypeName() const {
  return "Assertion";
}

void failFatalCheck(const char* expression, const char* path, int line,
                    const char* function) noexcept {
  std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", path, line, function, expression);
  // abort need not flush stdio, so the line is flushed first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace util

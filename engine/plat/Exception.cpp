/*
 * Builds each exception's message in its fixed buffer through the bounded append helpers. It also
 * reports failed checks: assertion failures go to stderr and the "Assertion" log before the
 * process aborts, while warnings go only to the log.
 */
#include "plat/Exception.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/BoundedString.h"
#include "plat/LogSource.h"

namespace plat {

namespace {
const LogSource& assertionLog() {
  // A function-local static is constructed on first call, so reporters used during other static
  // initialisation do not depend on initialisation order.
  static const LogSource source("Assertion");
  return source;
}
}  // namespace

Exception::Exception(const char* text) {
  // ExceptionFmt's constructors take this default path too, so their formatting starts from this
  // empty message.
  message_[0] = '\0';
  appendString(message_, sizeof(message_), text);
}

void Exception::appendV(const char* format, va_list args) {
  appendFormatV(message_, sizeof(message_), format, args);
}

Exception& Exception::appendDetail(const char* format, ...) {
  appendString(message_, sizeof(message_), ": ");
  va_list args;
  va_start(args, format);
  appendV(format, args);
  va_end(args);
  return *this;
}

ExceptionFmt::ExceptionFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendV(format, args);
  va_end(args);
}

SystemException::SystemException(const char* text, int err) : Exception(text), err_(err) {
  if (message_[0]) appendString(message_, sizeof(message_), ": ");
  char buf[128];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* desc = strerror_r(err, buf, sizeof(buf));
  appendString(message_, sizeof(message_), desc);
  appendFormat(message_, sizeof(message_), " (%d)", err);
}

AssertionFail::AssertionFail(const char* expression, const char* file, int line)
    : expression_(expression), file_(file), line_(line) {
  appendFormat(message_, sizeof(message_), "Assertion '%s' failed at %s:%d", expression, file,
               line);
}

void reportAssertionFailure(const AssertionFail& failure) {
  // Written and flushed before the logger runs, so the message is out even when logging throws.
  fprintf(stderr, "%s\n", failure.what());
  fflush(stderr);
  try {
    assertionLog().error("%s", failure.what());
  } catch (...) {
  }
  abort();
}

void reportWarning(const Exception& warning) noexcept {
  try {
    // Swallowing a logger failure keeps the noexcept function from ending in std::terminate.
    assertionLog().error("Warning: %s", warning.what());
  } catch (...) {
  }
}

}  // namespace plat

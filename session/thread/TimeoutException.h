// The util::Exception of a timed wait whose limit ran out (function "wait").
// Callers rely on it: a full bounded queue lets it reach the poster, futures
// turn it into their default value, timers recompute their waits.
#ifndef THREAD_TIMEOUTEXCEPTION_H
#define THREAD_TIMEOUTEXCEPTION_H

#include <string>

#include "util/Exception.h"

namespace thread {

class TimeoutException : public util::Exception {
 public:
  using util::Exception::Exception;
  std::string getTypeName() const override { return "TimeoutException"; }
};

}  // namespace thread

#endif  // THREAD_TIMEOUTEXCEPTION_H

// Anything that reads the time. The session library's one time source is
// thread::Clock, over the wall clock or over a test's clock.
#ifndef THREAD_TIMEPROVIDER_H
#define THREAD_TIMEPROVIDER_H

#include "thread/TimePoint.h"

namespace thread {

class TimeProvider {
 public:
  virtual ~TimeProvider() = default;

  // The current time. Must be safe to call from any thread.
  virtual TimePoint getCurrentTime() const = 0;
};

}  // namespace thread

#endif  // THREAD_TIMEPROVIDER_H

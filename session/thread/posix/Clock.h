// The platform wall clock (time of day).
#ifndef THREAD_POSIX_CLOCK_H
#define THREAD_POSIX_CLOCK_H

#include "thread/TimeProvider.h"

namespace thread {
namespace posix {

class Clock : public TimeProvider {
 public:
  // Throws util::Exception ("getCurrentTime") when the time of day cannot be
  // read. Seconds are kept to 32 unsigned bits.
  TimePoint getCurrentTime() const override;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_CLOCK_H

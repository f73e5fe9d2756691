/*
 * Reads the system time of day and shifts it onto the engine's scale of 100-ns ticks counted from
 * 1601.
 */
#include "plat/TimeTicks.h"

#include <sys/time.h>

namespace plat {

int64_t getTimeTicks() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 10000000 + static_cast<int64_t>(tv.tv_usec) * 10 +
         kTicksAt1970;
}

}  // namespace plat

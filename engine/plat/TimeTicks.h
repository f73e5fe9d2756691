// The engine's wall-clock time base: 100-nanosecond ticks since 1601-01-01
// UTC. Wall-clock time can be set, so users that measure intervals with it
// must tolerate jumps (the timer manager detects and repairs them).
#ifndef PLAT_TIMETICKS_H
#define PLAT_TIMETICKS_H

#include <cstdint>

namespace plat {

// Ticks between 1601-01-01 and 1970-01-01, both UTC.
constexpr int64_t kTicksAt1970 = 116444736000000000LL;
constexpr int64_t kTicksPerMs = 10000;

// The system's time of day as seconds * 10^7 + microseconds * 10 + kTicksAt1970.
// Safe from any thread.
int64_t getTimeTicks();

}  // namespace plat

#endif  // PLAT_TIMETICKS_H
